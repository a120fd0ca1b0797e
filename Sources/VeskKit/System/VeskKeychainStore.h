#pragma once

#include <optional>
#include <stdexcept>
#include <string>

// A failed keychain write. The message names what failed, never the secret.
class VeskKeychainError : public std::runtime_error {
public:
    explicit VeskKeychainError(const std::string& message) : std::runtime_error(message) {}
};

// Short text secrets (stream keys) in the desktop's Secret Service (gnome-keyring,
// KWallet) through libsecret: one item per service and account, in the default
// collection, found by the attributes "service" and "account" (so
// `secret-tool lookup service S account A` sees them). There is no file fallback:
// without a Secret Service nothing is stored and the caller hears why.
// Calls are synchronous D-Bus round trips and may run on any thread.
namespace VeskKeychainStore {

// Replaces the stored secret in one step (the service swaps the item's value; the
// old secret is never deleted first). An empty secret is stored as empty.
// Throws VeskKeychainError when the Secret Service refuses or cannot be reached.
void save(const std::string& secret, const std::string& service, const std::string& account);

// The stored secret, or nullopt when there is none, it is not UTF-8, or the Secret
// Service cannot be reached; `error` (when given) receives the reason for the last
// case and is cleared otherwise.
std::optional<std::string> load(const std::string& service, const std::string& account,
                                std::string* error = nullptr);

// Deletes the item if there is one; failures are ignored.
void remove(const std::string& service, const std::string& account);

} // namespace VeskKeychainStore
