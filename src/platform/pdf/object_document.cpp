/*
 * Wraps QPDF so the rest of the PDF layer can read objects, copy pages between documents, overlay
 * pages and write files. PdfObject is a cheap shared handle whose Impl pairs a QPDFObjectHandle
 * with a page flag, and that flag alone decides whether content() and set_content() work on
 * /Contents or on a stream. ObjectDocument::Impl owns one QPDF, keeps alive the QPDFs that foreign
 * objects were copied from, and raises minimum_version to the newest version of any of them.
 * Inherited page attributes are pushed once before a page is copied out or pruned. Link numbering
 * and origin marks must run before copying, with their restore or carry step after.
 */
#include "platform/pdf/object_document.h"

#include "platform/pdf/qpdf_setup.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "platform/files/replacing_file.h"
#include "platform/pdf/block_input_source.h"
#include "platform/pdf/document_parts.h"
#include "platform/pdf/object_origins.h"
#include "platform/pdf/object_sharing.h"
#include "platform/pdf/resource_pruning.h"
#include "platform/pdf/text_document.h"

namespace tolvane::platform::pdf {
namespace {

// Keys may come with or without their slash: "Font" and "/Font" both become "/Font".
std::string with_slash(std::string_view key) {
    return !key.empty() && key.front() == '/' ? std::string(key) : "/" + std::string(key);
}

// Decodes only up to qpdf's specialized level, so lossy image filters stay encoded; data that
// cannot be decoded throws, and content() rewraps that error.
std::string decoded_stream_data(QPDFObjectHandle stream) {
    const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_specialized);
    return {reinterpret_cast<const char*>(data->getBuffer()), data->getSize()};
}

// A count of zero or less gives an empty string, as draw_page_over needs when no extra "q" or "Q"
// is due.
std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Corners kept normalized: x0 <= x1 and y0 <= y1.
struct Box {
    double x0, y0, x1, y1;
};

// A rectangle array with its corners in order, as the text extractor reads one.
std::optional<Box> read_box(QPDFObjectHandle value) {
    // Only a four-number array passes; swapped corners are put in order, so [612 792 0 0] reads as
    // {0, 0, 612, 792}.
    if (!value.isRectangle()) return std::nullopt;
    const QPDFObjectHandle::Rectangle r = value.getArrayAsRectangle();
    return Box{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
               std::max(r.lly, r.ury)};
}

// For example clamp_to(700, 0, 612) is 612 and clamp_to(-10, 0, 612) is 0.
double clamp_to(double value, double low, double high) {
    return std::min(std::max(value, low), high);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PdfObject

struct PdfObject::Impl {
    // Handle into the owning document's QPDF; it is not resolved ahead of time.
    QPDFObjectHandle handle;
    // Set only by ObjectDocument::page; a page reached through get() or items() carries false and
    // is treated as a plain dictionary.
    bool is_page = false;
};

PdfObject::PdfObject(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

bool PdfObject::is_stream() const {
    return impl_->handle.isStream();
}
bool PdfObject::is_dictionary() const {
    // Counting a stream as a dictionary lets get() and entries() read a stream's dictionary.
    return impl_->handle.isDictionary() || impl_->handle.isStream();
}
bool PdfObject::is_array() const {
    return impl_->handle.isArray();
}

std::optional<std::string> PdfObject::name() const {
    if (!impl_->handle.isName()) return std::nullopt;
    // qpdf names keep their leading slash; it is cut off here.
    return impl_->handle.getName().substr(1);
}

std::optional<double> PdfObject::number() const {
    if (!impl_->handle.isNumber()) return std::nullopt;
    return impl_->handle.getNumericValue();
}

std::optional<ObjectId> PdfObject::id() const {
    if (!impl_->handle.isIndirect()) return std::nullopt;
    const QPDFObjGen og = impl_->handle.getObjGen();
    return ObjectId{og.getObj(), og.getGen()};
}

std::optional<PdfObject> PdfObject::get(std::string_view key) const {
    if (!is_dictionary()) return std::nullopt;
    QPDFObjectHandle dictionary = impl_->handle.isStream() ? impl_->handle.getDict() : impl_->handle;
    QPDFObjectHandle value = dictionary.getKey(with_slash(key));
    // qpdf answers a missing key with null, so an explicit null entry and a missing one both come
    // back absent.
    if (value.isNull()) return std::nullopt;
    return PdfObject(std::make_shared<Impl>(Impl{value, false}));
}

std::vector<std::pair<std::string, PdfObject>> PdfObject::entries() const {
    std::vector<std::pair<std::string, PdfObject>> out;
    if (!is_dictionary()) return out;
    QPDFObjectHandle dictionary = impl_->handle.isStream() ? impl_->handle.getDict() : impl_->handle;
    // getDictAsMap returns a std::map, which gives the key order the header promises; each key
    // loses its slash below.
    for (auto& [key, value] : dictionary.getDictAsMap()) {
        if (value.isNull()) continue;
        out.emplace_back(key.substr(1), PdfObject(std::make_shared<Impl>(Impl{value, false})));
    }
    return out;
}

std::vector<PdfObject> PdfObject::items() const {
    std::vector<PdfObject> out;
    if (!is_array()) return out;
    for (const QPDFObjectHandle& item : impl_->handle.getArrayAsVector()) {
        out.emplace_back(std::make_shared<Impl>(Impl{item, false}));
    }
    return out;
}

std::vector<ContentOperation> PdfObject::content() const {
    QPDFObjectHandle handle = impl_->handle;
    try {
        // A non-page object must itself be a stream, which is parsed alone.
        if (!impl_->is_page) {
            if (!handle.isStream()) throw std::runtime_error("the object holds no content stream");
            return parse_content(decoded_stream_data(handle));
        }
        // /Contents may be one stream or an array of them; a missing entry, or any item that is no
        // stream, adds nothing, so such a page parses as empty content.
        QPDFObjectHandle contents = handle.getKey("/Contents");
        std::string data;
        const auto append = [&data](QPDFObjectHandle stream) {
            if (!stream.isStream()) return;
            if (!data.empty()) data += '\n';  // streams of a page meet at token boundaries
            data += decoded_stream_data(stream);
        };
        if (contents.isArray()) {
            for (const QPDFObjectHandle& item : contents.getArrayAsVector()) append(item);
        } else {
            append(contents);
        }
        return parse_content(data);
    } catch (const std::runtime_error& error) {
        // QPDFExc derives from std::runtime_error, so decoding failures and parse failures both
        // get this prefix.
        throw std::runtime_error(std::string("The content cannot be read: ") + error.what());
    }
}

void PdfObject::set_content(const std::vector<ContentOperation>& operations) {
    QPDFObjectHandle handle = impl_->handle;
    const std::string data = serialize_content(operations);
    if (impl_->is_page) {
        // Whatever /Contents held, one stream or an array, is replaced by a single new stream.
        handle.replaceKey("/Contents", handle.getOwningQPDF()->newStream(data));
    } else if (handle.isStream()) {
        // Null filter and decode parameters store the new data unencoded, dropping the old
        // /Filter.
        handle.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    } else {
        throw std::runtime_error("The object holds no content to replace");
    }
}

// ---------------------------------------------------------------------------------------------
// Geometry

PdfMatrix display_to_user_matrix(const PageGeometry& g) {
    // Example: a 0 0 612 792 box turned 90 gives {0, 1, -1, 0, 612, 0}, so the displayed origin
    // maps to (612, 0), the box's lower-right corner, which a clockwise turn brings to the lower
    // left. Any other rotation only shifts by the box's lower-left corner.
    switch (g.rotation) {
        case 90:
            return {0, 1, -1, 0, g.x1, g.y0};
        case 180:
            return {-1, 0, 0, -1, g.x1, g.y1};
        case 270:
            return {0, -1, 1, 0, g.x0, g.y1};
        default:
            return {1, 0, 0, 1, g.x0, g.y0};
    }
}

// ---------------------------------------------------------------------------------------------
// ObjectDocument

struct ObjectDocument::Impl {
    // Shared so that documents copying from this one can keep it alive through their own sources.
    std::shared_ptr<QPDF> qpdf;
    // Documents whose objects were copied in; QPDF reads their data only when writing.
    std::vector<std::shared_ptr<QPDF>> sources;
    // Written files never declare less than 1.3, nor less than any document taken in.
    PDFVersion minimum_version{1, 3};
    bool attributes_pushed = false;
    ResourcePruning pruning;
    std::unique_ptr<SharedCopy> sharing;  // made for the first page added sharing objects

    // Inherited boxes, resources and rotation must travel with a page copied out.
    void push_inherited_attributes() {
        if (attributes_pushed) return;
        // Copies inherited /Resources, boxes and /Rotate from the page tree onto every page of the
        // document at once, hence only once per document.
        qpdf->pushInheritedAttributesToPage();
        attributes_pushed = true;
    }

    QPDFObjectHandle page(int index) const {
        // Indices are checked here so that every public method taking a page index throws
        // std::out_of_range, not undefined access.
        const std::vector<QPDFObjectHandle>& pages = qpdf->getAllPages();
        if (index < 0 || static_cast<std::size_t>(index) >= pages.size()) {
            throw std::out_of_range("PDF page index out of range: " + std::to_string(index));
        }
        return pages[static_cast<std::size_t>(index)];
    }

    void take_version_of(const std::shared_ptr<QPDF>& source) {
        minimum_version.updateIfGreater(source->getVersionAsPDFVersion());
    }

    void keep(const std::shared_ptr<QPDF>& source) {
        // The document itself is never added, and a source already kept is not added twice, so its
        // version is taken once.
        if (source != qpdf && std::find(sources.begin(), sources.end(), source) == sources.end()) {
            sources.push_back(source);
            take_version_of(source);
        }
    }
};

ObjectDocument::ObjectDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ObjectDocument::ObjectDocument(ObjectDocument&&) noexcept = default;
ObjectDocument& ObjectDocument::operator=(ObjectDocument&&) noexcept = default;
ObjectDocument::~ObjectDocument() = default;

ObjectDocument ObjectDocument::open(const std::string& path) {
    auto qpdf = std::make_shared<QPDF>();
    // Warnings are only silenced; qpdf still recovers damaged files.
    qpdf->setSuppressWarnings(true);
    try {
        qpdf->processInputSource(std::make_shared<BlockInputSource>(path));
    } catch (const QPDFExc& error) {
        // A password failure gets its own message; any other qpdf error counts as damage.
        if (error.getErrorCode() == qpdf_e_password) {
            throw PdfOpenError("The PDF file is encrypted and cannot be opened without a password: " + path);
        }
        throw PdfOpenError("The PDF file is damaged or not a PDF: " + path + " (" + error.getMessageDetail() +
                           ")");
    } catch (const std::exception& error) {
        // Anything else, such as a missing file, is reported with its own text.
        throw PdfOpenError("The PDF file cannot be opened: " + path + " (" + error.what() + ")");
    }
    auto impl = std::make_unique<Impl>();
    impl->qpdf = std::move(qpdf);
    // The file's own version is the floor for what is written later.
    impl->take_version_of(impl->qpdf);
    return ObjectDocument(std::move(impl));
}

ObjectDocument ObjectDocument::create() {
    auto impl = std::make_unique<Impl>();
    impl->qpdf = std::make_shared<QPDF>();
    impl->qpdf->setSuppressWarnings(true);
    // A catalog and an empty page tree; minimum_version stays at 1.3.
    impl->qpdf->emptyPDF();
    return ObjectDocument(std::move(impl));
}

int ObjectDocument::page_count() const {
    return static_cast<int>(impl_->qpdf->getAllPages().size());
}

PdfObject ObjectDocument::page(int index) const {
    return PdfObject(std::make_shared<PdfObject::Impl>(PdfObject::Impl{impl_->page(index), true}));
}

PdfObject ObjectDocument::catalog() const {
    return PdfObject(std::make_shared<PdfObject::Impl>(PdfObject::Impl{impl_->qpdf->getRoot(), false}));
}

PageGeometry ObjectDocument::page_geometry(int index) const {
    QPDFPageObjectHelper page(impl_->page(index));
    // A page without a usable media box is a US Letter page to the extractor.
    const Box media = read_box(page.getAttribute("/MediaBox", false)).value_or(Box{0, 0, 612, 792});
    // A missing or unusable crop box is the media box.
    Box crop = read_box(page.getAttribute("/CropBox", false)).value_or(media);
    // A crop box wider or taller than the media box takes the media box's extent on that axis.
    if (crop.x1 - crop.x0 > media.x1 - media.x0) crop.x0 = media.x0, crop.x1 = media.x1;
    if (crop.y1 - crop.y0 > media.y1 - media.y0) crop.y0 = media.y0, crop.y1 = media.y1;
    // Example: media 0 0 612 792 and crop -10 100 500 900: the height 800 exceeds 792, so y
    // becomes 0 to 792; the width 510 fits, and clamping turns x0 = -10 into 0, giving 0 0 500
    // 792.
    crop = {clamp_to(crop.x0, media.x0, media.x1), clamp_to(crop.y0, media.y0, media.y1),
            clamp_to(crop.x1, media.x0, media.x1), clamp_to(crop.y1, media.y0, media.y1)};

    PageGeometry geometry{crop.x0, crop.y0, crop.x1, crop.y1, 0};
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger()) {
        // Folds negatives into range: -90 becomes 270. A value such as 45 fails the next test and
        // leaves rotation at 0.
        const long long degrees = ((rotate.getIntValue() % 360) + 360) % 360;
        if (degrees % 90 == 0) geometry.rotation = static_cast<int>(degrees);
    }
    return geometry;
}

void ObjectDocument::set_page_rotation(int index, int degrees) {
    QPDFObjectHandle page = impl_->page(index);
    // The degrees are written as given; nothing here checks that they are a multiple of 90.
    if (degrees == 0) {
        page.removeKey("/Rotate");
        // An inherited rotation would take the removed one's place.
        if (!QPDFPageObjectHelper(page).getAttribute("/Rotate", false).isNull()) {
            // An explicit 0 overrides the inherited value.
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(0));
        }
    } else {
        page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(degrees));
    }
}

void ObjectDocument::add_page_from(const ObjectDocument& other, int index) {
    // The source's pages must carry their inherited attributes before one is copied, or the copy
    // would lose them.
    other.impl_->push_inherited_attributes();
    // false appends the page after the last one; the source is kept alive because the foreign
    // objects are read from it at write time.
    QPDFPageDocumentHelper(*impl_->qpdf).addPage(QPDFPageObjectHelper(other.impl_->page(index)), false);
    impl_->keep(other.impl_->qpdf);
}

void ObjectDocument::add_page_sharing_objects(const ObjectDocument& other, int index) {
    other.impl_->push_inherited_attributes();
    // One SharedCopy serves every later call, which is how a page copied later finds the objects
    // of earlier pages.
    if (!impl_->sharing) impl_->sharing = std::make_unique<SharedCopy>(*impl_->qpdf);
    QPDFObjectHandle copy = impl_->sharing->copy_page(other.impl_->page(index));
    QPDFPageDocumentHelper(*impl_->qpdf).addPage(QPDFPageObjectHelper(copy), false);
    // Only the version is taken over; the source is not kept alive.
    impl_->take_version_of(other.impl_->qpdf);
}

void ObjectDocument::keep_only_used_resources(int index) {
    try {
        // Pushed first so the page holds its resources itself instead of pruning a dictionary it
        // inherits.
        impl_->push_inherited_attributes();
        impl_->pruning.prune_page(impl_->page(index));
    } catch (const std::exception&) {
        // A page tree that cannot be read keeps its resources as they are.
    }
}

void ObjectDocument::draw_page_over(int index, const ObjectDocument& overlay, int overlay_index,
                                    const PdfMatrix& matrix, bool invisible_text) {
    QPDFObjectHandle page_object = impl_->page(index);
    QPDFPageObjectHelper page(page_object);
    // The overlay page becomes a form XObject, copied with its resources into this document; its
    // source is kept for the stream data.
    QPDFObjectHandle form = impl_->qpdf->copyForeignObject(
        QPDFPageObjectHelper(overlay.impl_->page(overlay_index)).getFormXObjectForPage(false));
    impl_->keep(overlay.impl_->qpdf);

    // true copies a dictionary the page inherits onto the page, so adding the form leaves other
    // pages alone.
    QPDFObjectHandle resources = page.getAttribute("/Resources", true);
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page_object.replaceKey("/Resources", resources);
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    // A list that other pages share stays as it is for them.
    if (!xobjects.isDictionary() || xobjects.isIndirect()) {
        xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
    }
    int min_suffix = 1;
    // Picks a name such as "/Fx1" that no resource category of the page uses yet.
    const std::string name = resources.getUniqueResourceName("/Fx", min_suffix);
    xobjects.replaceKey(name, form);

    // The page's content runs inside its own saved state; pops that find nothing to pop, and
    // pushes never popped, are balanced so that the overlay starts from the page's default state.
    SaveDepth depth;
    try {
        // Read before the wrapping streams are added, so only the page's own operators count.
        depth = graphics_save_depth(this->page(index).content());
    } catch (const std::runtime_error&) {
        // Content that cannot be read is drawn by nobody either; the plain wrap serves.
    }
    // Example: content starting with a stray "Q" has lowest -1, so two "q" go before it and one is
    // left after its pop; a final depth of -1 then needs 2 - 1 = 1 "Q". Balanced content gets one
    // "q" and one "Q".
    const int opened = 1 - depth.lowest;
    const std::string before = repeated("q\n", opened);
    const std::string after =
        "\n" + repeated("Q\n", opened + depth.final) + "q " + (invisible_text ? "3 Tr " : "") +
        QPDFMatrix(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]).unparse() + " cm " +
        name + " Do Q\n";
    // true puts the opening stream before the existing content, false puts the closing one after
    // it.
    page.addPageContents(impl_->qpdf->newStream(before), true);
    page.addPageContents(impl_->qpdf->newStream(after), false);
}

namespace {

// The destination of an annotation's link, and of the go-to actions it runs, each one handed to
// the visitor as the array or name it is.
template <typename Visit>
void visit_link_destinations(QPDFObjectHandle annotation, Visit visit) {
    if (!annotation.isDictionary()) return;
    if (annotation.hasKey("/Dest")) visit(annotation.getKey("/Dest"));
    std::set<QPDFObjGen> seen;  // action chains may loop
    for (QPDFObjectHandle action = annotation.getKey("/A"); action.isDictionary();
         action = action.getKey("/Next")) {
        // Only indirect actions can repeat; the walk stops at the first repeat.
        if (action.isIndirect() && !seen.insert(action.getObjGen()).second) break;
        if (action.getKey("/S").isNameAndEquals("/GoTo")) visit(action.getKey("/D"));
    }
}

// The link destinations of every annotation of the pages; a page whose links cannot be read is
// passed over, its links left as they are.
template <typename Visit>
void visit_page_link_destinations(const std::vector<QPDFObjectHandle>& pages, Visit visit) {
    for (QPDFObjectHandle page : pages) {
        try {
            // /Annots is read from the page itself; an annotation array inherited from the tree is
            // not looked for.
            QPDFObjectHandle annotations = page.getKey("/Annots");
            if (!annotations.isArray()) continue;
            for (QPDFObjectHandle annotation : annotations.getArrayAsVector()) {
                visit_link_destinations(annotation, visit);
            }
        } catch (const std::exception&) {
            // Links that cannot be read lead where copying takes them.
        }
    }
}

// A destination as an array: the array itself, or the /D of a destination dictionary.
QPDFObjectHandle destination_array(QPDFObjectHandle destination) {
    // Named destinations give an uninitialized handle, as does an empty array, so callers leave
    // them untouched.
    if (destination.isDictionary()) destination = destination.getKey("/D");
    return destination.isArray() && destination.getArrayNItems() > 0 ? destination : QPDFObjectHandle();
}

}  // namespace

void ObjectDocument::number_link_destinations() {
    const std::vector<QPDFObjectHandle>& pages = impl_->qpdf->getAllPages();
    std::map<QPDFObjGen, int> numbers;
    // Page object and generation number to page index.
    for (std::size_t i = 0; i < pages.size(); ++i) numbers.emplace(pages[i].getObjGen(), static_cast<int>(i));
    const auto number = [&numbers](QPDFObjectHandle destination) {
        QPDFObjectHandle array = destination_array(destination);
        if (!array.isInitialized()) return;
        QPDFObjectHandle target = array.getArrayItem(0);
        if (!target.isIndirect()) return;
        // Only first items that refer to a page of this document change: a link to the third page
        // gets 2; other targets stay as they are.
        if (const auto found = numbers.find(target.getObjGen()); found != numbers.end()) {
            array.setArrayItem(0, QPDFObjectHandle::newInteger(found->second));
        }
    };
    visit_page_link_destinations(pages, number);
}

void ObjectDocument::restore_link_destinations() {
    const std::vector<QPDFObjectHandle>& pages = impl_->qpdf->getAllPages();
    const auto restore = [&pages](QPDFObjectHandle destination) {
        QPDFObjectHandle array = destination_array(destination);
        // Only integers are turned back, so destinations that number_link_destinations never
        // changed stay as they are.
        if (!array.isInitialized() || !array.getArrayItem(0).isInteger()) return;
        const long long number = array.getArrayItem(0).getIntValue();
        // A number beyond this document's pages stays an integer.
        if (number >= 0 && static_cast<std::size_t>(number) < pages.size()) {
            array.setArrayItem(0, pages[static_cast<std::size_t>(number)]);
        }
    };
    visit_page_link_destinations(pages, restore);
}

void ObjectDocument::mark_object_origins() {
    pdf::mark_object_origins(*impl_->qpdf);
}

void ObjectDocument::set_aside_document_page_parts(int index) {
    pdf::set_aside_document_page_parts(impl_->page(index));
}

void ObjectDocument::carry_optional_content_from(const ObjectDocument& source) {
    pdf::carry_optional_content(*source.impl_->qpdf, *impl_->qpdf);
}

std::vector<std::string> ObjectDocument::carry_document_parts_from(const ObjectDocument& source) {
    impl_->keep(source.impl_->qpdf);
    return pdf::carry_document_parts(*source.impl_->qpdf, *impl_->qpdf);
}

void ObjectDocument::forget_object_origins() {
    take_object_origins(*impl_->qpdf);
}

namespace {

// A catalog that states a version of its own states the newer of it and the version written:
// what the document uses may need the one, what the writer used the other.
void state_written_version(QPDF& qpdf, PDFVersion written, bool object_streams) {
    QPDFObjectHandle root = qpdf.getRoot();
    QPDFObjectHandle stated = root.getKey("/Version");
    // A catalog that states no version is left as it is; the file header alone carries the
    // version.
    if (!stated.isName()) return;
    // The writer's object streams need PDF 1.5, so the stated version must cover it.
    if (object_streams) written.updateIfGreater(PDFVersion(1, 5));
    int major = 0;
    int minor = 0;
    // Reads "/1.7" as 1 and 7; a name that does not parse leaves the written version alone.
    // Example: written 1.4 with object streams becomes 1.5, and a stated /1.7 stays /1.7.
    if (std::sscanf(stated.getName().c_str(), "/%d.%d", &major, &minor) == 2) {
        written.updateIfGreater(PDFVersion(major, minor));
    }
    std::string version;
    int extension_level = 0;
    written.getVersion(version, extension_level);
    // Only major and minor go into the name; the extension level is dropped.
    root.replaceKey("/Version", QPDFObjectHandle::newName("/" + version));
}

}  // namespace

void ObjectDocument::write(const std::string& path, const WriteOptions& options) const {
    try {
        files::ReplacingFile file(path);
        {
            QPDFWriter writer(*impl_->qpdf);
            // false stops qpdf from closing a stream that the ReplacingFile owns; the inner scope
            // ends the writer before commit() replaces the file.
            writer.setOutputFile(path.c_str(), file.stream(), false);
            writer.setMinimumPDFVersion(impl_->minimum_version);
            // Runs before writing so the changed catalog is part of the output.
            state_written_version(*impl_->qpdf, impl_->minimum_version, options.object_streams);
            // The /ID is computed from the content, so the same document writes the same bytes.
            writer.setDeterministicID(true);
            if (options.object_streams) writer.setObjectStreamMode(qpdf_o_generate);
            if (options.progress) {
                // qpdf reports whole percent; progress gets 0 to 1.
                writer.registerProgressReporter(std::make_shared<QPDFWriter::FunctionProgressReporter>(
                    [progress = options.progress](int percent) { progress(percent / 100.0); }));
            }
            writer.write();
        }
        file.commit();
    } catch (const std::filesystem::filesystem_error& error) {
        throw std::runtime_error("The PDF file cannot be written: " + path + " (" + error.code().message() +
                                 ")");
    } catch (const std::exception& error) {
        throw std::runtime_error("The PDF file cannot be written: " + path + " (" + error.what() + ")");
    }
}

}  // namespace tolvane::platform::pdf
