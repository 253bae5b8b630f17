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
    // A copy with the query replaced by these items (encoded; '&', '=', '+' and '#' escaped).
    // No items removes the query.
    Url withQueryItems(const std::vector<QueryItem>& items) const;

    bool operator==(const Url& o) const { return text_ == o.text_; }

private:
    explicit Url(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace velra
