/*
 * Finds this machine's IPv4 addresses and picks the one a phone on the same network should be sent
 * to. interfaceAddresses reads the interfaces through getifaddrs, and defaultRouteInterface reads
 * the kernel routing table. chooseLANIPv4 combines the two by scoring, and discoverLANIPv4 feeds
 * it live data from both. localHostNames lists every address plus the loopback names, and
 * remoteURL builds the address a client opens.
 */
#include "VeskLANAddress.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>

namespace {

bool isVirtualInterface(std::string_view name) {
    static constexpr std::string_view prefixes[] = {"docker", "br-",    "virbr",  "veth",   "lxcbr", "lxdbr",
                                                    "cni",    "flannel", "podman", "vmnet",  "vboxnet"};
    // Matching is by prefix, so "docker0", "br-1a2b" and "veth12ab" all count as virtual.
    for (auto p : prefixes)
        if (name.substr(0, p.size()) == p) return true;
    return false;
}

bool isPrivateIPv4(std::string_view a) {
    return a.substr(0, 8) == "192.168." || a.substr(0, 3) == "10." || VeskLANAddress::isRFC1918ClassB(a);
}

} // namespace

std::vector<VeskLANAddress::InterfaceAddress> VeskLANAddress::interfaceAddresses() {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // Only IPv4 entries with an address and a name are kept; the list is freed once copied,
        // and a getifaddrs failure yields an empty list.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (!::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) continue;
        out.push_back({a->ifa_name, text, (a->ifa_flags & IFF_UP) != 0, (a->ifa_flags & IFF_RUNNING) != 0,
                       (a->ifa_flags & IFF_LOOPBACK) != 0});
    }
    ::freeifaddrs(list);
    return out;
}

std::optional<std::string> VeskLANAddress::defaultRouteInterface() {
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);   // column titles
    std::optional<std::string> best;
    long bestMetric = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flagsText, refCnt, use, metricText;
        // Rows missing any of the first seven columns are skipped; the table writes destination
        // and flags in hex.
        if (!(fields >> iface >> destination >> gateway >> flagsText >> refCnt >> use >> metricText)) continue;
        const long flags = std::strtol(flagsText.c_str(), nullptr, 16);
        const long metric = std::strtol(metricText.c_str(), nullptr, 10);
        if (destination != "00000000" || !(flags & 0x1)) continue;   // RTF_UP
        if (!best || metric < bestMetric) {
            best = iface;
            bestMetric = metric;
        }
    }
    return best;
}

bool VeskLANAddress::isRFC1918ClassB(std::string_view address) {
    // The dot-separated pieces that read as whole decimal numbers (an optional sign).
    std::vector<long long> numbers;
    size_t start = 0;
    while (start < address.size()) {
        size_t dot = address.find('.', start);
        if (dot == std::string_view::npos) dot = address.size();
        std::string_view piece = address.substr(start, dot - start);
        start = dot + 1;
        if (!piece.empty() && piece.front() == '+') {
            piece.remove_prefix(1);
            if (!piece.empty() && piece.front() == '-') continue;
        }
        long long value = 0;
        auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (!piece.empty() && ec == std::errc() && end == piece.data() + piece.size()) numbers.push_back(value);
    }
    return numbers.size() == 4 && numbers[0] == 172 && numbers[1] >= 16 && numbers[1] <= 31;
}

std::optional<std::string> VeskLANAddress::chooseLANIPv4(const std::vector<InterfaceAddress>& addresses,
                                                         const std::optional<std::string>& defaultRoute) {
    std::optional<std::string> best;
    int bestScore = 0;
    for (const auto& a : addresses) {
        if (!a.isUp || !a.isRunning || a.isLoopback || isVirtualInterface(a.interfaceName)) continue;
        if (a.address.rfind("169.254.", 0) == 0 || a.address.rfind("127.", 0) == 0) continue;
        // Lower scores win. A private default-route address scores 0, a private "wlan0" one 20, a
        // private one under another name 50, and any public one 100 or more, so a private address
        // beats a public default route.
        int score = isPrivateIPv4(a.address) ? 0 : 100;
        const std::string_view name = a.interfaceName;
        if (defaultRoute && name == *defaultRoute) score += 0;
        else if (name.substr(0, 2) == "en" || name.substr(0, 3) == "eth" || name.substr(0, 2) == "wl") score += 20;
        else score += 50;
        // Strict less-than keeps the earlier entry on equal scores, so list order breaks ties.
        if (!best || score < bestScore) {
            best = a.address;
            bestScore = score;
        }
    }
    return best;
}

std::optional<std::string> VeskLANAddress::discoverLANIPv4() {
    return chooseLANIPv4(interfaceAddresses(), defaultRouteInterface());
}

std::set<std::string> VeskLANAddress::localHostNames() {
    // The loopback names are always present; interface addresses that repeat one of them collapse
    // in the set.
    std::set<std::string> names{"localhost", "127.0.0.1", "::1"};
    for (const auto& a : interfaceAddresses()) names.insert(a.address);
    return names;
}

std::string VeskLANAddress::remoteURL(std::uint16_t port, const std::optional<std::string>& host,
                                      const std::optional<std::string>& pairingToken) {
    std::string h = host ? *host : discoverLANIPv4().value_or("127.0.0.1");
    std::string url = "http://" + h + ":" + std::to_string(port);
    if (pairingToken) url += "/?token=" + *pairingToken;
    return url;
}
