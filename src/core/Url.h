#pragma once
// URLs (GLib's GUri underneath): parsing, components and query items.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velra {

struct QueryItem {
    std::string name;
    std::optional<std::string> value;  // "a" has no value, "a=" an empty one
    bool operator==(const QueryItem&) const = default;
};

class Url {
public:
    // Absolute URLs only ("scheme:..."); nullopt when the text does not parse.
    static std::optional<Url> parse(std::string_view text);
    static Url fromFilePath(const std::string& absolutePath);

    const std::string& string() const { return text_; }
    std::string scheme() const;  // lower case
    std::string host() const;    // as written, empty when none
    std::optional<int> port() const;
    std::string path() const;    // percent-decoded
    std::optional<std::string> query() const;  // raw, without '?'
    std::optional<std::string> fragment() const;
    bool isFile() const;
    std::string filePath() const;  // for file: URLs

    // Query items in order (percent-decoded, '+' kept); nullopt when the query cannot be read.
    std::optional<std::vector<QueryItem>> queryItems() const;
    // `reference` (absolute or relative) resolved against this address; nullopt when it does not
    // resolve to an address (see resolveURLReference).
    std::optional<Url> resolving(std::string_view reference) const;

    // A copy with the query replaced by these items (encoded; '&', '=', '+' and '#' escaped).
    // No items removes the query.
    Url withQueryItems(const std::vector<QueryItem>& items) const;

    bool operator==(const Url& o) const { return text_ == o.text_; }

private:
    explicit Url(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// `reference` resolved against `base` as a link on a page is: spaces and non-ASCII characters are
// percent-encoded, escapes are kept. An empty `base` resolves absolute references only. nullopt
// when the reference does not resolve (a malformed escape or host, or no base for a relative one).
std::optional<std::string> resolveURLReference(std::string_view base, std::string_view reference);

}  // namespace velra
