#include "VeskKeychainStore.h"

#include <libsecret/secret.h>

namespace {

// Items match by attributes alone (not by schema name), so items that other tools
// stored under the same service and account are found too.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "com.brennark.VeskKeychainStore",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

std::string describe(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    return text;
}

// After our item is in place: deletes items for the same service and account that
// another tool stored under another schema, so a lookup cannot return a stale one.
void removeForeignDuplicates(const std::string& service, const std::string& account) {
    GHashTable* attributes = secret_attributes_build(schema(), "service", service.c_str(), "account",
                                                     account.c_str(), nullptr);
    if (!attributes) return;
    GList* items = secret_service_search_sync(nullptr, schema(), attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    g_hash_table_unref(attributes);
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        gchar* name = secret_item_get_schema_name(item);
        bool ours = name && std::string(name) == schema()->name;
        g_free(name);
        if (!ours) secret_item_delete_sync(item, nullptr, nullptr);
    }
    g_list_free_full(items, g_object_unref);
}

} // namespace

namespace VeskKeychainStore {

void save(const std::string& secret, const std::string& service, const std::string& account) {
    GError* error = nullptr;
    std::string label = service + " (" + account + ")";
    // CreateItem with replace: the service swaps the value of the matching item.
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             secret.c_str(), nullptr, &error, "service", service.c_str(),
                                             "account", account.c_str(), nullptr);
    if (!ok) {
        std::string reason = describe(error);
        if (error) g_error_free(error);
        throw VeskKeychainError("Could not store the secret for " + service + " / " + account +
                                " in the Secret Service: " + reason);
    }
    removeForeignDuplicates(service, account);
}

std::optional<std::string> load(const std::string& service, const std::string& account, std::string* error) {
    if (error) error->clear();
    GError* gerror = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &gerror, "service", service.c_str(),
                                               "account", account.c_str(), nullptr);
    if (gerror) {
        if (error) *error = "The Secret Service could not be read: " + describe(gerror);
        g_error_free(gerror);
        if (value) secret_password_free(value);
        return std::nullopt;
    }
    if (!value) return std::nullopt;
    std::optional<std::string> out;
    if (g_utf8_validate(value, -1, nullptr)) out = std::string(value);
    secret_password_free(value);   // wipes the copy
    return out;
}

void remove(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    if (error) g_error_free(error);
}

} // namespace VeskKeychainStore
