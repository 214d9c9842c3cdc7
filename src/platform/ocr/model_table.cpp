/*
 * Holds a fixed, compile-time table of Tesseract model files, each given as an upstream path, a
 * package name, a number and a lower-case hex MD5 digest. Paths are either bare file names or
 * names under script/. The functions below read this table only: they build download addresses
 * from the upstream paths, and they look entries up by the bare file name that a model folder
 * holds. model_download uses the lookup to find the digest it checks a file against when the
 * caller gives none.
 */
#include "platform/ocr/model_table.h"

#include <array>

namespace tolvane::platform::ocr {
namespace {

// Derived from the release tree; Debian 12's tesseract-ocr-* packages hold identical files.
constexpr std::array MODEL_FILES{
    ModelFile{"afr.traineddata", "tesseract-ocr-afr", 2652786, "de38639b908be28aea8927d81a171957"},
    ModelFile{"amh.traineddata", "tesseract-ocr-amh", 5470094, "c7110e87562b32a603db085f6df4f6e4"},
    ModelFile{"ara.traineddata", "tesseract-ocr-ara", 1432056, "5de9e65d1ee8fa9a4fd644cee2a7cbf9"},
    ModelFile{"aze.traineddata", "tesseract-ocr-aze", 3524799, "c1cf60ebe6639204300374ce3e384a26"},
    ModelFile{"aze_cyrl.traineddata", "tesseract-ocr-aze-cyrl", 1943672, "7df41ff07c102180884bd84264c897cb"},
    ModelFile{"bel.traineddata", "tesseract-ocr-bel", 3692098, "0fddbac6eac3b2dbe513f4ed9fe632e2"},
    ModelFile{"ben.traineddata", "tesseract-ocr-ben", 855841, "4ded8631c91f5d70b5c01ab4d5a671c4"},
    ModelFile{"bos.traineddata", "tesseract-ocr-bos", 2498242, "47bbee68546bb27db6b42be3c771cd22"},
    ModelFile{"bre.traineddata", "tesseract-ocr-bre", 6335007, "4a14b4404acc35a910ac42542deaa91f"},
    ModelFile{"bul.traineddata", "tesseract-ocr-bul", 1675212, "7bfb6e0c991abe1d5e8dfda228823ff8"},
    ModelFile{"cat.traineddata", "tesseract-ocr-cat", 1146012, "5c82d55d9ce73221be886d19e27403c1"},
    ModelFile{"ceb.traineddata", "tesseract-ocr-ceb", 716214, "a5dc370dc75468041de66ec407f288fa"},
    ModelFile{"ces.traineddata", "tesseract-ocr-ces", 3795684, "85f7177e5c83e78135fcf282f8f662f5"},
    ModelFile{"chi_sim.traineddata", "tesseract-ocr-chi-sim", 2469156, "4eb930bcc52867e79c953fc0fe52bbde"},
    ModelFile{"chi_sim_vert.traineddata", "tesseract-ocr-chi-sim-vert", 1927902,
              "250c9b8f0b12fa16027d99bb803bea53"},
    ModelFile{"chi_tra.traineddata", "tesseract-ocr-chi-tra", 2366642, "c31bb817199706b7960781b88d358f05"},
    ModelFile{"chi_tra_vert.traineddata", "tesseract-ocr-chi-tra-vert", 1824756,
              "8d89e4c204319617dfbc0b6994ee83be"},
    ModelFile{"cym.traineddata", "tesseract-ocr-cym", 2208919, "9758ea019ecfa1c1cca967b1ce520a96"},
    ModelFile{"dan.traineddata", "tesseract-ocr-dan", 2580059, "fbf5311d99820c8ccc7d942a4138efc8"},
    ModelFile{"deu.traineddata", "tesseract-ocr-deu", 1525436, "eba405bc50826bf160000834c836ad64"},
    ModelFile{"ell.traineddata", "tesseract-ocr-ell", 1419514, "051ca58e14f8d18ceabeabb3103b3d98"},
    ModelFile{"eng.traineddata", "tesseract-ocr-eng", 4113088, "d1be414fbb296b3ad777bfca655e194e"},
    ModelFile{"est.traineddata", "tesseract-ocr-est", 4458101, "28e6359db53b46c8dee2d74dc1ecc1fb"},
    ModelFile{"fas.traineddata", "tesseract-ocr-fas", 431500, "c21b660eb8726e367895cc4ed41c4d78"},
    ModelFile{"fil.traineddata", "tesseract-ocr-fil", 1841715, "8bd4575bbe134aa941b312a788600ebc"},
    ModelFile{"fin.traineddata", "tesseract-ocr-fin", 7865732, "8eda17ed68216bd6da5947b2113e4e79"},
    ModelFile{"fra.traineddata", "tesseract-ocr-fra", 1130365, "d9b7d4897b9093731f2e032f973c83fc"},
    ModelFile{"fry.traineddata", "tesseract-ocr-fry", 1906018, "3dc0d75907a5111bbee8967d1e28a379"},
    ModelFile{"gla.traineddata", "tesseract-ocr-gla", 3068307, "5d84f45ab4eddc80aca7096ff59597fd"},
    ModelFile{"gle.traineddata", "tesseract-ocr-gle", 1181824, "56e3060f8ad079e8542d24f24452bc95"},
    ModelFile{"glg.traineddata", "tesseract-ocr-glg", 2554555, "3ce2ecb4c4e6b9437f7583382cc256c0"},
    ModelFile{"guj.traineddata", "tesseract-ocr-guj", 1418394, "697ede60fe46434b6fc2d86b66e9e779"},
    ModelFile{"hat.traineddata", "tesseract-ocr-hat", 1976902, "6ca2e85f68bffd61c0839942aaade4f1"},
    ModelFile{"heb.traineddata", "tesseract-ocr-heb", 961404, "935468444ded38098c86383ae0ae0a2b"},
    ModelFile{"hin.traineddata", "tesseract-ocr-hin", 1122751, "f7d08874dfd41e07744a42a541fd9e53"},
    ModelFile{"hrv.traineddata", "tesseract-ocr-hrv", 4103348, "b1e8c9686f2e80b7bb63f3b35e5c43fd"},
    ModelFile{"hun.traineddata", "tesseract-ocr-hun", 5296273, "0fa1b6242e9a5065f27ed3b0e589a072"},
    ModelFile{"hye.traineddata", "tesseract-ocr-hye", 3463717, "25609caa1e96fe67010c407e253a0d77"},
    ModelFile{"ind.traineddata", "tesseract-ocr-ind", 1122661, "1ce2b8a8927e65c694ccfa086002dc44"},
    ModelFile{"isl.traineddata", "tesseract-ocr-isl", 2278973, "a263d196a0d3b7587531e640006f1d06"},
    ModelFile{"ita.traineddata", "tesseract-ocr-ita", 2701314, "5844c81efa5c3388d7581210f8a02fbe"},
    ModelFile{"jav.traineddata", "tesseract-ocr-jav", 2982741, "22a0ab1df279098c153b9d9e15222793"},
    ModelFile{"jpn.traineddata", "tesseract-ocr-jpn", 2471260, "182528e3ec6f0ea33704c4607ba3518d"},
    ModelFile{"jpn_vert.traineddata", "tesseract-ocr-jpn-vert", 3037480, "9c9a57f86aed3797b067bfa107383418"},
    ModelFile{"kan.traineddata", "tesseract-ocr-kan", 3608331, "17c6d8fa4e866336013e256b0e97ca15"},
    ModelFile{"kat.traineddata", "tesseract-ocr-kat", 2524769, "704d887147aad9f8e6261c7d90a4e5e3"},
    ModelFile{"kaz.traineddata", "tesseract-ocr-kaz", 4734644, "64730898bbd4dc25816ad33d9f129242"},
    ModelFile{"khm.traineddata", "tesseract-ocr-khm", 1446926, "fa7f6dfdd7ebce2ed23abd98c2515d15"},
    ModelFile{"kor.traineddata", "tesseract-ocr-kor", 1677415, "83c518dd0430ed645278055c5475ad70"},
    ModelFile{"kor_vert.traineddata", "tesseract-ocr-kor-vert", 1113715, "2ae9e227838e313e8327f8ac66acbd7d"},
    ModelFile{"lao.traineddata", "tesseract-ocr-lao", 6386744, "0ef54cd020182b59b8894d0d856a8b0c"},
    ModelFile{"lav.traineddata", "tesseract-ocr-lav", 2717247, "7106fc907deddb2531f8725bded787a7"},
    ModelFile{"lit.traineddata", "tesseract-ocr-lit", 3154896, "c2deeeb2c5a37857067f5e3d7aa423ee"},
    ModelFile{"ltz.traineddata", "tesseract-ocr-ltz", 2606426, "e68890e189b4bf967b2ad58ca564d03e"},
    ModelFile{"mal.traineddata", "tesseract-ocr-mal", 5275996, "e112494c76ceb470199647907da82808"},
    ModelFile{"mar.traineddata", "tesseract-ocr-mar", 2118233, "4383024566d23da31dde8daaa4586bcf"},
    ModelFile{"mkd.traineddata", "tesseract-ocr-mkd", 1600188, "7fa6782fe10808c1ac7318fd662a3e9a"},
    ModelFile{"mon.traineddata", "tesseract-ocr-mon", 2137042, "6f36fa77de6c2fdef1c9260b6d12999e"},
    ModelFile{"msa.traineddata", "tesseract-ocr-msa", 1747801, "fbe66ffcb34aa28f8bd2ba16ad0a70a8"},
    ModelFile{"mya.traineddata", "tesseract-ocr-mya", 4640561, "4f80f24b0ee6ee1316ec6b18b4847e49"},
    ModelFile{"nep.traineddata", "tesseract-ocr-nep", 1002911, "30feb607b57769eae08ea41925e30641"},
    ModelFile{"nld.traineddata", "tesseract-ocr-nld", 6050296, "6f11f12aafb7a79ed3601404deb7bf06"},
    ModelFile{"nor.traineddata", "tesseract-ocr-nor", 3610079, "23beef8d32805239b7218410b34eb02d"},
    ModelFile{"oci.traineddata", "tesseract-ocr-oci", 6322087, "4193f2a015afb492c123551d541436f2"},
    ModelFile{"ori.traineddata", "tesseract-ocr-ori", 1480066, "031a159aea29f05212ed1cfa52588682"},
    ModelFile{"osd.traineddata", "tesseract-ocr-osd", 10562727, "d7c06843a771f30fb64b4109a1b059f9"},
    ModelFile{"pan.traineddata", "tesseract-ocr-pan", 497721, "e46332cddb4357ac5ebc288004f132fe"},
    ModelFile{"pol.traineddata", "tesseract-ocr-pol", 4765518, "617f21db57b65c087b7b45ffe5564c45"},
    ModelFile{"por.traineddata", "tesseract-ocr-por", 1982756, "ca0ca02805448ad3b8b3fdeeda05412f"},
    ModelFile{"pus.traineddata", "tesseract-ocr-pus", 1772087, "9a1f657509f9720b311dcc3717c05074"},
    ModelFile{"ron.traineddata", "tesseract-ocr-ron", 2376323, "a1edf0b5c6eb018d3d3c04b5f04afee1"},
    ModelFile{"rus.traineddata", "tesseract-ocr-rus", 3861738, "002169acbee080e81c77b51fd312cb9b"},
    ModelFile{"sin.traineddata", "tesseract-ocr-sin", 1727413, "13d7272f9051c390272eda892c89f8a6"},
    ModelFile{"slk.traineddata", "tesseract-ocr-slk", 4427661, "43c5b6b6d3e22aa62c4b30b5df100538"},
    ModelFile{"slv.traineddata", "tesseract-ocr-slv", 3003829, "9bd064d758ca1b927d492a06380e7e01"},
    ModelFile{"snd.traineddata", "tesseract-ocr-snd", 1694035, "ef5487c77f66e61c06134af895707ac6"},
    ModelFile{"spa.traineddata", "tesseract-ocr-spa", 2294433, "b1906fecc503a4aaabaa6a430f618a56"},
    ModelFile{"sqi.traineddata", "tesseract-ocr-sqi", 1874705, "4f24bad2e76a8a87d768d7ea98672f9b"},
    ModelFile{"srp.traineddata", "tesseract-ocr-srp", 2149931, "bdd05c5c2c04f53f47aa371da98786f3"},
    ModelFile{"srp_latn.traineddata", "tesseract-ocr-srp-latn", 3281787, "b794341083db50b13f69b56c5b4a4ec4"},
    ModelFile{"sun.traineddata", "tesseract-ocr-sun", 1369500, "7b6dbbfac19fe9a5b5133096a450dec8"},
    ModelFile{"swa.traineddata", "tesseract-ocr-swa", 2167651, "35a4377d27c6cccca5068760236b8765"},
    ModelFile{"swe.traineddata", "tesseract-ocr-swe", 4167034, "43670fb983aa37aaf2410c10af0fe95c"},
    ModelFile{"tam.traineddata", "tesseract-ocr-tam", 3237963, "031c0b39510051704ed064d5f0c9f15c"},
    ModelFile{"tha.traineddata", "tesseract-ocr-tha", 1072600, "85f7c7975c56303a208c43c2448901ad"},
    ModelFile{"tur.traineddata", "tesseract-ocr-tur", 4550554, "c64b41a58e69359e23a145cc279d4009"},
    ModelFile{"ukr.traineddata", "tesseract-ocr-ukr", 3825102, "54f88050cb47e40c93f1c0ee821dfc5c"},
    ModelFile{"urd.traineddata", "tesseract-ocr-urd", 1398718, "6150d7b7397b6f67b888e429adc94ba9"},
    ModelFile{"uzb.traineddata", "tesseract-ocr-uzb", 6470703, "887f0b37c6cbde2334ff95f093b1b014"},
    ModelFile{"uzb_cyrl.traineddata", "tesseract-ocr-uzb-cyrl", 1563501, "f0e756b9d0214920f409d36c98ebcef2"},
    ModelFile{"vie.traineddata", "tesseract-ocr-vie", 531275, "19159c2cbc91a2bf9f7cca853d8352f0"},
    ModelFile{"yid.traineddata", "tesseract-ocr-yid", 545606, "54e6a2a8944c5fb5f5f71cd072542187"},
    ModelFile{"yor.traineddata", "tesseract-ocr-yor", 963400, "d4791ad959a369eab05058b6d937f5d2"},
    ModelFile{"script/Arabic.traineddata", "tesseract-ocr-script-arab", 9311038,
              "b85a57b1dca55f8e6158ae357f070b8d"},
    ModelFile{"script/Armenian.traineddata", "tesseract-ocr-script-armn", 7879909,
              "35e2e91ba612bb6b6e292714e7d9e010"},
    ModelFile{"script/Bengali.traineddata", "tesseract-ocr-script-beng", 5712242,
              "942ed65a437dcaecf76729371c56b661"},
    ModelFile{"script/Cyrillic.traineddata", "tesseract-ocr-script-cyrl", 29252466,
              "3691287437321c9dbb32600f1508c976"},
    ModelFile{"script/Devanagari.traineddata", "tesseract-ocr-script-deva", 17943870,
              "631d3d37eead10520402ab0111ec2335"},
    ModelFile{"script/Ethiopic.traineddata", "tesseract-ocr-script-ethi", 9074416,
              "4b0c409df2a28ef96be93c28c5140314"},
    ModelFile{"script/Georgian.traineddata", "tesseract-ocr-script-geor", 6949865,
              "2dc91ebe87fe76b3b39432efab65ae9d"},
    ModelFile{"script/Greek.traineddata", "tesseract-ocr-script-grek", 3041556,
              "e9dd468aba3cbca68ac087d293393eac"},
    ModelFile{"script/Gujarati.traineddata", "tesseract-ocr-script-gujr", 5017100,
              "32ac7892090959a66e8d89fdb345b5e1"},
    ModelFile{"script/Gurmukhi.traineddata", "tesseract-ocr-script-guru", 4213597,
              "f6eecb736345af75b07c266b4e716d47"},
    ModelFile{"script/Hangul.traineddata", "tesseract-ocr-script-hang", 4845849,
              "384af185135ebeda1004dee6359b2fe5"},
    ModelFile{"script/Hangul_vert.traineddata", "tesseract-ocr-script-hang-vert", 4725034,
              "4b3000d6cdf6032318b8ced79adb65d8"},
    ModelFile{"script/HanS.traineddata", "tesseract-ocr-script-hans", 5972903,
              "52f3fb22bf895f68718831791cd07474"},
    ModelFile{"script/HanS_vert.traineddata", "tesseract-ocr-script-hans-vert", 5429738,
              "d2b1e1d67c480ea2b671df631e066c0c"},
    ModelFile{"script/HanT.traineddata", "tesseract-ocr-script-hant", 5448070,
              "8a3a8acc65ceb5a3f40d9fdaa4c212c3"},
    ModelFile{"script/HanT_vert.traineddata", "tesseract-ocr-script-hant-vert", 5448267,
              "6f75e12fb4b3d3dd57356de9f76f90d6"},
    ModelFile{"script/Hebrew.traineddata", "tesseract-ocr-script-hebr", 4866337,
              "6097822b3740434fe0a1c7d2e6427507"},
    ModelFile{"script/Japanese.traineddata", "tesseract-ocr-script-jpan", 5877645,
              "4434de1deedfa86b0fff2ae9f56a05c7"},
    ModelFile{"script/Japanese_vert.traineddata", "tesseract-ocr-script-jpan-vert", 6445356,
              "9312ef776d8085dddd7338f6532bf541"},
    ModelFile{"script/Kannada.traineddata", "tesseract-ocr-script-knda", 6777791,
              "2e43be01107c1519317197590fb4f334"},
    ModelFile{"script/Khmer.traineddata", "tesseract-ocr-script-khmr", 4476365,
              "7c8c56650b3c7e328c2b7f77ed410c84"},
    ModelFile{"script/Lao.traineddata", "tesseract-ocr-script-laoo", 10103937,
              "34d1ef69f09d3f0614c5bdc5705fcbd6"},
    ModelFile{"script/Latin.traineddata", "tesseract-ocr-script-latn", 89384811,
              "191b4c75822e303b5d1fe721172a8b78"},
    ModelFile{"script/Malayalam.traineddata", "tesseract-ocr-script-mlym", 9007302,
              "0b46724b9ef53519c71e6e97602a1b7f"},
    ModelFile{"script/Myanmar.traineddata", "tesseract-ocr-script-mymr", 7840489,
              "3580da0a2d16838fc778a5b186f0af22"},
    ModelFile{"script/Oriya.traineddata", "tesseract-ocr-script-orya", 5744929,
              "5fa51aa05a9acea79f3a03e0d37fdb06"},
    ModelFile{"script/Sinhala.traineddata", "tesseract-ocr-script-sinh", 4782577,
              "0a3e529a476abe07e58397697d08d2d0"},
    ModelFile{"script/Tamil.traineddata", "tesseract-ocr-script-taml", 7089032,
              "8b11271fbf649581ff4ae33168744945"},
    ModelFile{"script/Thai.traineddata", "tesseract-ocr-script-thai", 4249016,
              "8f39f59e7ff5d476b9d57aa22a919107"},
    ModelFile{"script/Vietnamese.traineddata", "tesseract-ocr-script-viet", 1667794,
              "fd57a5192c368f489e15951b27883d3d"},
};

}  // namespace

// Keeps only the part after the last slash, so "script/Latin.traineddata" gives
// "Latin.traineddata". A path with no slash, such as "eng.traineddata", is returned whole, which
// makes the bare name what a model folder stores and what find_model_file compares against.
std::string ModelFile::filename() const {
    const auto slash = upstream_path.rfind('/');
    return std::string(slash == std::string_view::npos ? upstream_path : upstream_path.substr(slash + 1));
}

// Joins the base and the upstream path with nothing added between them, so any separator must
// already end MODEL_BASE_URL. Script entries keep their "script/" folder in the address even
// though filename() drops it.
std::string ModelFile::url() const {
    return std::string(MODEL_BASE_URL) + std::string(upstream_path);
}

// The span views the static constexpr array, so it stays valid for the whole program and lists the
// entries in table order.
std::span<const ModelFile> model_files() {
    return MODEL_FILES;
}

// Linear scan in table order that returns the first entry whose bare name matches, or nullptr when
// none does. The comparison is case-sensitive, so "lao.traineddata" and "Lao.traineddata" (from
// script/Lao.traineddata) find different entries. The returned pointer points into the static
// table and never dangles. Each comparison builds a fresh string through filename().
const ModelFile* find_model_file(std::string_view filename) {
    for (const ModelFile& file : MODEL_FILES) {
        if (file.filename() == filename) return &file;
    }
    return nullptr;
}

// Appends the suffix without any check, so "eng" gives "eng.traineddata", which find_model_file
// finds. Passing "script/Latin" gives "script/Latin.traineddata", which it does not find, because
// lookups compare bare names only.
std::string model_file_name(std::string_view language) {
    return std::string(language) + ".traineddata";
}

}  // namespace tolvane::platform::ocr
