/*
 * Parses an XML answer into a tree of plain elements that can be searched by child name. One loop
 * over a stream reader keeps a stack of pointers to the open elements: a start pushes, an end
 * pops, and text goes to the innermost one. The size is checked before parsing, depth and element
 * count during it, and texts are trimmed in one pass at the end.
 */
#include "calldata/xsi_xml_tree.h"

#include <QString>
#include <QXmlStreamReader>

#include "calldata/fill_text.h"
#include "core/text.h"

namespace quendal {

namespace {

bool counts(const QXmlStreamReader& reader)
{
    const auto uri = reader.namespaceUri();
    return uri.isEmpty() || uri == QLatin1String(kXsiNamespace.data(), qsizetype(kXsiNamespace.size()));
}

std::string not_well_formed(const QXmlStreamReader& reader)
{
    return fill("not well-formed XML at line {}, column {}: {}", static_cast<std::int64_t>(reader.lineNumber()),
                static_cast<std::int64_t>(reader.columnNumber()), reader.errorString().toStdString());
}

// Trimming waits for the complete text, because character data can arrive in several pieces and
// trimming each would join "a " and "b" into "ab". The recursion is bounded by the depth limit the
// tree was built under.
void trim_texts(XsiElement& element)
{
    element.text = std::string(trim_white_space(element.text));
    for (auto& child : element.children)
        trim_texts(child);
}

}  // namespace

// The pointer refers into `children` and holds only while that vector is unchanged.
const XsiElement* XsiElement::find(std::string_view child) const
{
    for (const auto& c : children)
        if (c.name == child)
            return &c;
    return nullptr;
}

std::string XsiElement::text_of(std::string_view child) const
{
    const XsiElement* c = find(child);
    return c ? c->text : std::string();
}

std::expected<XsiElement, std::string> read_xsi_tree(std::string_view xml)
{
    if (xml.size() > kMaxXsiDocumentBytes)
        return std::unexpected(fill("XML document too large ({} bytes)", xml.size()));
    // The text is already decoded, so an encoding declaration says nothing more; a byte-order mark
    // left at its start is not part of the document.
    QString text = QString::fromUtf8(xml.data(), qsizetype(xml.size()));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QXmlStreamReader reader(text);

    XsiElement root;
    bool have_root = false;
    std::vector<XsiElement*> open;  // the elements being read, innermost last
    std::size_t elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::DTD:
                return std::unexpected(std::string("XML document type declarations are not accepted"));
            case QXmlStreamReader::StartElement: {
                // A foreign element counts towards this limit itself, but not what it contains,
                // which is skipped unread.
                if (++elements > kMaxXsiElements)
                    return std::unexpected(fill("XML document has more than {} elements", kMaxXsiElements));
                // With 32 elements open the next start is refused, so level 32 is still accepted.
                if (open.size() >= kMaxXsiDepth)
                    return std::unexpected(fill("XML document nested deeper than {} levels", kMaxXsiDepth));
                if (!counts(reader)) {
                    // This also consumes the matching end tag, so the stack stays balanced. If the
                    // root itself is foreign, nothing is left and the missing-root error follows.
                    reader.skipCurrentElement();
                    break;
                }
                XsiElement element{reader.name().toString().toStdString(), {}, {}};
                if (open.empty()) {
                    if (have_root)
                        break;  // not reached: a second root is a well-formedness error
                    root = std::move(element);
                    have_root = true;
                    open.push_back(&root);
                } else {
                    // The parent gets no other child while this one is open, so the pointer holds.
                    open.back()->children.push_back(std::move(element));
                    open.push_back(&open.back()->children.back());
                }
                break;
            }
            case QXmlStreamReader::EndElement:
                if (!open.empty())
                    open.pop_back();
                break;
            case QXmlStreamReader::Characters:
                if (!open.empty())
                    open.back()->text += reader.text().toString().toStdString();
                break;
            default:
                break;
        }
    }
    // A parse error also ends the loop, so it must be ruled out before the possibly partial tree
    // is used.
    if (reader.hasError())
        return std::unexpected(not_well_formed(reader));
    if (!have_root)
        return std::unexpected(std::string("XML document has no XSI element"));
    trim_texts(root);
    return root;
}

}  // namespace quendal
