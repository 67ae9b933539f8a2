/*
 * Reads a JSON text in two passes over one padded copy. The DOM parser first settles whether the
 * whole text is valid; only for a valid object does the on-demand parser then walk the members,
 * relying on that verdict. Member values point into the caller's text, which must therefore
 * outlive the JsonText.
 */
#include "JsonText.h"

#include <simdjson.h>

namespace sdx::fuzz {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Cuts only the end: simdjson's raw text starts at the value itself but may run on through the
// blanks after it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

} // namespace

const JsonMember* JsonText::last(std::string_view key) const {
    // Searching backwards makes {"id":1,"id":2} give the member holding 2.
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->key == key) return &*it;
    return nullptr;
}

JsonText readJson(std::string_view text) {
    JsonText out;
    const simdjson::padded_string padded(text);
    simdjson::dom::parser whole;
    simdjson::dom::element root;
    if (whole.parse(padded).get(root)) return out;
    out.valid = true;
    for (const char c : text)
        if (!isBlank(c)) {
            out.top = c;
            break;
        }
    if (!root.is_object()) return out;

    // Valid JSON: the on-demand reading of its members fails no more.
    simdjson::ondemand::parser members;
    simdjson::ondemand::document doc = members.iterate(padded);
    // Moves a view from the local copy, which dies on return, to the same offset in `text`: in
    // {"a": 1 } the value sits at offset 6, length 1.
    const auto inText = [&](std::string_view raw) {
        return text.substr(std::size_t(raw.data() - padded.data()), raw.size());
    };
    for (simdjson::ondemand::field field : doc.get_object()) {
        JsonMember member;
        member.key = std::string(field.unescaped_key().value());
        simdjson::ondemand::value value = field.value();
        switch (value.type().value()) {
        case simdjson::ondemand::json_type::object: {
            simdjson::ondemand::object object = value.get_object();
            member.value = inText(trimmed(object.raw_json().value()));
            break;
        }
        case simdjson::ondemand::json_type::array: {
            simdjson::ondemand::array array = value.get_array();
            member.value = inText(trimmed(array.raw_json().value()));
            break;
        }
        case simdjson::ondemand::json_type::string:
            member.value = inText(trimmed(value.raw_json_token()));
            member.text = std::string(value.get_string().value());
            break;
        default: member.value = inText(trimmed(value.raw_json_token())); break;
        }
        out.members.push_back(std::move(member));
    }
    return out;
}

bool isIntegerLiteral(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    // A lone "-" is empty by now and fails, as does "007"; "0" and "-0" pass. Length is not
    // limited.
    if (text.empty() || (text[0] == '0' && text.size() > 1)) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace sdx::fuzz
