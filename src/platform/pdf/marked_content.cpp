#include "platform/pdf/marked_content.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <string>

#include "platform/pdf/content_stream.h"

namespace tolvane::platform::pdf {
namespace {

std::string page_content_data(QPDFObjectHandle page) {
    std::string data;
    for (QPDFObjectHandle stream : QPDFPageObjectHelper(page).getPageContents()) {
        const std::shared_ptr<Buffer> decoded = stream.getStreamData(qpdf_dl_specialized);
        if (!data.empty()) data += '\n';  // streams of a page meet at token boundaries
        data.append(reinterpret_cast<const char*>(decoded->getBuffer()), decoded->getSize());
    }
    return data;
}

// The /MCID of a property list: written in place ("<< /MCID 3 >>") or named in /Properties.
QPDFObjectHandle property_list(const std::string& operand, QPDFObjectHandle properties) {
    if (operand.rfind("<<", 0) == 0) return QPDFObjectHandle::parse(operand);
    if (operand.rfind('/', 0) == 0 && properties.isDictionary()) return properties.getKey(operand);
    return QPDFObjectHandle::newNull();
}

}  // namespace

std::set<long long> page_marked_content_ids(QPDFObjectHandle page) {
    std::set<long long> ids;
    const std::string data = page_content_data(page);
    // Most pages of an untagged document mark nothing: their content is not taken apart.
    if (data.find("BDC") == std::string::npos) return ids;
    QPDFObjectHandle resources = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
    QPDFObjectHandle properties =
        resources.isDictionary() ? resources.getKey("/Properties") : QPDFObjectHandle::newNull();
    for (const ContentOperation& operation : parse_content(data)) {
        if (operation.op != "BDC" || operation.operands.size() != 2) continue;
        try {
            QPDFObjectHandle list = property_list(operation.operands[1], properties);
            QPDFObjectHandle id = list.isDictionary() ? list.getKey("/MCID") : QPDFObjectHandle::newNull();
            if (id.isInteger()) ids.insert(id.getIntValue());
        } catch (const std::exception&) {
            // A property list that does not parse names no piece of the tree.
        }
    }
    return ids;
}

}  // namespace tolvane::platform::pdf
