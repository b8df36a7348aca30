#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quendal {

// The namespace of every element of the platform's XSI documents.
inline constexpr std::string_view kXsiNamespace = "http://schema.broadsoft.com/xsi";

// Limits on an XSI answer: the largest lists the platform sends are a few kilobytes.
inline constexpr std::size_t kMaxXsiDocumentBytes = 1024 * 1024;
inline constexpr std::size_t kMaxXsiDepth = 32;
inline constexpr std::size_t kMaxXsiElements = 20000;

// One element of an XSI document, by its local name: its own text (character data and CDATA of the
// element itself, trimmed of white space) and its child elements in document order.
struct XsiElement {
    std::string name;
    std::string text;
    std::vector<XsiElement> children;

    // The first child named `child`; nothing when there is none.
    const XsiElement* find(std::string_view child) const;
    // The trimmed text of the first child named `child`; empty when there is none.
    std::string text_of(std::string_view child) const;
};

// Reads an XSI answer into its root element. Elements count by namespace URI and local name: those
// of the XSI namespace, whatever their prefix, and those of no namespace; elements of any other
// namespace are left out with everything inside them, and attributes are not read. A document that
// is not well-formed, declares a document type (whose entities are never expanded), is nested deeper
// than `kMaxXsiDepth`, holds more than `kMaxXsiElements` elements or `kMaxXsiDocumentBytes` bytes,
// or has no XSI root element is an error text.
std::expected<XsiElement, std::string> read_xsi_tree(std::string_view xml);

}  // namespace quendal
