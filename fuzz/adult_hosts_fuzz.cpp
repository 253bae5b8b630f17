// The blocked-sites list in hosts format, and addresses checked against it. Input: the first line
// is the address, the rest the list. A listed host and its subdomains count, in any letter case
// and with trailing dots; nothing else does.

#include "FuzzSupport.h"
#include "core/Text.h"
#include "core/Url.h"
#include "web/AdultSiteGuard.h"

using namespace velra;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The bundled list is read on first use, outside any input's time.
    (void)adultHostSet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    const auto newline = input.find('\n');
    const std::string_view address = input.substr(0, newline);
    const std::string_view list = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    const AdultHostSet hosts = AdultHostSet::parse(list);
    FUZZ_CHECK(hosts.size() <= list.size() / 2);
    const bool adult = isAdultURL(address, hosts);
    (void)isAdultURL(address);

    // The guard reads hosts more eagerly than the address parser (refusing more is safe); what
    // matters is that an address the parser accepts never slips past with a listed host.
    auto url = Url::parse(address);
    if (!url) return 0;
    const std::string scheme = url->scheme();
    if (scheme != "http" && scheme != "https") FUZZ_CHECK(!adult);
    std::string host = text::lowercased(url->host());
    while (!host.empty() && host.back() == '.') host.pop_back();
    while (!host.empty() && host.front() == '.') host.erase(0, 1);
    if ((scheme == "http" || scheme == "https") && isAdultHost(host, hosts)) FUZZ_CHECK(adult);
    // Variants are built only from plain names: a decoded "/" or "@" would change the address.
    const std::string plain = url->host();
    if (!adult || plain.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
                      std::string::npos)
        return 0;
    // A subdomain of a listed host is listed too, and so is its host in upper case.
    for (const std::string& other : {"https://sub." + url->host() + "/", "http://" + text::uppercased(url->host()) + "./x"}) {
        auto variant = Url::parse(other);
        if (variant && variant->host() != "") FUZZ_CHECK(isAdultURL(other, hosts));
    }
    return 0;
}
