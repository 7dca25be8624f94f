/*
 * Keeps the shared record as the secret of a keyring item, using libsecret's blocking calls. Load,
 * store and delete each open their own connection, search by the item's two attributes and work on
 * the matches: load and store on the newest, delete on every one. Store and delete pass a failure
 * back with its text, while load folds failures into VaultUnavailable. The device lock is not
 * taken here, so a caller that combines steps, such as reading and then deleting, has to hold it
 * around them.
 */
#include "shared_signin/vault.h"

#include <cstdint>
#include <memory>
#include <utility>

#include <libsecret/secret.h>

#include "shared_signin/runtime_folder.h"

namespace shared_signin {
namespace {

using namespace std::chrono_literals;

constexpr auto LOCK_WAIT = 3000ms;
constexpr char KEYRING_USER[] = "shared";
constexpr char ITEM_LABEL[] = "Movri shared sign-in";

// Items are found by "service" and "username" alone, so an item another client wrote with the
// same two attributes (under any schema name) is the same item.
const SecretSchema SHARED_SCHEMA = {"io.movri.desktop.SharedSignin",
                                    SECRET_SCHEMA_DONT_MATCH_NAME,
                                    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                    0,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr};

// Drops one reference rather than destroying the object; unique_ptr does not call it for a null
// pointer.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GOwned = std::unique_ptr<T, GObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorOwned = std::unique_ptr<GError, ErrorFree>;

// Owns the list and one reference to each item in it. An item pointer taken from the list is
// borrowed and must not be used after the ItemList is gone.
struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// Copies the message, so the text outlives the GError. The fallback also covers calls that return
// nothing without setting an error.
std::string error_text(GError* error, const char* fallback) {
    return error != nullptr && error->message != nullptr ? error->message : fallback;
}

// The keyring entry of a vault: the Secret Service and the item's attributes.
struct KeyringEntry {
    GOwned<SecretService> service;
    GHashTable* attributes = nullptr;
    // The body runs before the members are destroyed, so the attributes go first and the service
    // connection last.
    ~KeyringEntry() {
        if (attributes != nullptr) g_hash_table_unref(attributes);
    }
};

base::Result<std::unique_ptr<KeyringEntry>> open_keyring_entry(const SharedVault& vault) {
    GError* raw = nullptr;
    // A connection of its own per operation (no process-wide cache), with an encrypted session
    // for moving the secret.
    SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                      SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    // Takes ownership at once, so each return below frees the error; `raw` stays readable until
    // this scope ends.
    ErrorOwned error(raw);
    if (service == nullptr) return base::fail(error_text(raw, "secret service unavailable"));
    auto entry = std::make_unique<KeyringEntry>();
    // From here the entry owns the service, and the early return below releases it too.
    entry->service.reset(service);
    entry->attributes =
        secret_attributes_build(&SHARED_SCHEMA, "service", vault.keyring_service.c_str(),
                                "username", vault.keyring_user.c_str(), nullptr);
    if (entry->attributes == nullptr) return base::fail("bad keyring attributes");
    return entry;
}

// Every item with the entry's attributes; locked ones are offered for unlocking first.
base::Status find_items(const KeyringEntry& entry, SecretSearchFlags extra, ItemList& found) {
    GError* raw = nullptr;
    // Without SECRET_SEARCH_ALL the search would stop at one match, and newest and the delete loop
    // would miss the duplicates.
    found.items = secret_service_search_sync(
        entry.service.get(), &SHARED_SCHEMA, entry.attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra), nullptr,
        &raw);
    ErrorOwned error(raw);
    // An empty list without an error is success: it means that no item matches, and the callers
    // treat that as a missing record.
    if (raw != nullptr) return base::fail(error_text(raw, "keyring search failed"));
    return {};
}

// The one item: the most recently modified when other clients left several.
SecretItem* newest(const ItemList& found) {
    SecretItem* best = nullptr;
    for (GList* at = found.items; at != nullptr; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        // The strict comparison keeps the earlier entry on a tie: with times 100, 200 and 200 the
        // second item wins. An empty list gives null.
        if (best == nullptr || secret_item_get_modified(item) > secret_item_get_modified(best)) {
            best = item;
        }
    }
    return best;
}

// Returns a copy of the secret's bytes. An item still locked after the search's unlock attempt is
// a failure, not an empty secret.
base::Result<std::string> read_secret(SecretItem* item) {
    if (secret_item_get_locked(item)) return base::fail("keyring locked");
    SecretValue* value = secret_item_get_secret(item);
    // Null means the secret is not loaded into this item yet, so it is fetched once and asked for
    // again.
    if (value == nullptr) {
        GError* raw = nullptr;
        secret_item_load_secret_sync(item, nullptr, &raw);
        ErrorOwned error(raw);
        if (raw != nullptr) return base::fail(error_text(raw, "secret not readable"));
        value = secret_item_get_secret(item);
        if (value == nullptr) return base::fail("secret not readable");
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The explicit length keeps zero bytes inside the secret, which a plain C string copy would
    // cut off.
    std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    // secret_item_get_secret hands over a reference; it is dropped only after the bytes have been
    // copied out.
    secret_value_unref(value);
    return text;
}

// Gives the default collection ready for a new item, or a failure when there is none or it stays
// locked.
base::Result<GOwned<SecretCollection>> unlocked_default_collection(SecretService* service) {
    GError* raw = nullptr;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw);
    ErrorOwned error(raw);
    if (collection == nullptr) return base::fail(error_text(raw, "no default collection"));
    GOwned<SecretCollection> owned(collection);
    if (secret_collection_get_locked(collection)) {
        // The call wants a list, so a one-element list on the stack serves; it borrows the
        // collection and needs no freeing.
        GList objects{collection, nullptr, nullptr};
        GError* unlock_raw = nullptr;
        secret_service_unlock_sync(service, &objects, nullptr, nullptr, &unlock_raw);
        ErrorOwned unlock_error(unlock_raw);
        // The lock state decides, not the call's result: a dismissed prompt may leave no error,
        // and then the fallback text is used.
        if (secret_collection_get_locked(collection)) {
            return base::fail(error_text(unlock_raw, "keyring locked"));
        }
    }
    return owned;
}

}  // namespace

KeyringIds shared_keyring_ids(const Settings& settings) {
    return {settings.keyring_service, KEYRING_USER};
}

// Only gathers names, paths and the client; the keyring is first contacted by load, store or
// delete.
SharedVault open_shared_vault(const Settings& settings,
                              std::optional<std::filesystem::path> folder) {
    std::filesystem::path runtime = folder ? std::move(*folder) : signin_runtime_dir();
    KeyringIds ids = shared_keyring_ids(settings);
    return SharedVault{std::move(ids.service), std::move(ids.user), std::move(runtime), LOCK_WAIT,
                       sso_http_client({.origin = settings.platform_origin, .ca_file = {}})};
}

// The kind matters to a sign-out: it stops at VaultUnavailable, but goes on to delete after
// NoRecord. Hence only failures to reach or read the keyring count as unavailable, and a readable
// but invalid secret does not.
RecordLookup load_shared_record(const SharedVault& vault) {
    constexpr RecordLookup::Kind UNAVAILABLE = RecordLookup::Kind::VaultUnavailable;
    auto entry = open_keyring_entry(vault);
    if (!entry) return {UNAVAILABLE, std::nullopt};
    ItemList found;
    if (!find_items(**entry, SECRET_SEARCH_LOAD_SECRETS, found)) return {UNAVAILABLE, std::nullopt};
    SecretItem* item = newest(found);
    if (item == nullptr) return {RecordLookup::Kind::NoRecord, std::nullopt};
    auto text = read_secret(item);
    if (!text) return {UNAVAILABLE, std::nullopt};

    // A secret that is not UTF-8 is no JSON either: it reads as no record, so a sign-out can
    // still remove it.
    auto record = read_shared_record(*text);
    // Parsing checks only the shape, so the version and the text rules need the second test before
    // the record may be called Found.
    if (!record || !shared_record_valid(*record))
        return {RecordLookup::Kind::NoRecord, std::nullopt};
    return {RecordLookup::Kind::Found, std::move(*record)};
}

// Overwrites the newest match when there is one, so repeated stores do not pile up items. The text
// is stored as given, without checking that it is a valid record.
base::Status store_shared_record(const SharedVault& vault, std::string_view text) {
    auto entry = open_keyring_entry(vault);
    if (!entry) return base::fail(entry.error());
    ItemList found;
    if (auto searched = find_items(**entry, SECRET_SEARCH_NONE, found); !searched) return searched;

    // The length is passed along because a string_view need not end in a zero byte. This reference
    // is held until the function returns, past either write below.
    std::unique_ptr<SecretValue, decltype(&secret_value_unref)> value(
        secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"),
        &secret_value_unref);
    GError* raw = nullptr;
    if (SecretItem* item = newest(found); item != nullptr) {
        if (secret_item_get_locked(item)) return base::fail("keyring locked");
        secret_item_set_secret_sync(item, value.get(), nullptr, &raw);
    } else {
        auto collection = unlocked_default_collection((*entry)->service.get());
        if (!collection) return base::fail(collection.error());
        // Reached only when the search found no match, so no replace flag is needed.
        SecretItem* created = secret_item_create_sync(collection->get(), &SHARED_SCHEMA,
                                                      (*entry)->attributes, ITEM_LABEL, value.get(),
                                                      SECRET_ITEM_CREATE_NONE, nullptr, &raw);
        // Releases the local object only; the item stays in the keyring.
        if (created != nullptr) g_object_unref(created);
    }
    // Both branches report through `raw`, so one check covers the update and the creation.
    ErrorOwned error(raw);
    if (raw != nullptr) return base::fail(error_text(raw, "keyring write failed"));
    return {};
}

// With no match the loop does not run and the result is success. The first failure ends the loop:
// items deleted before it stay deleted, and a later call searches afresh for the rest.
base::Status delete_shared_record(const SharedVault& vault) {
    auto entry = open_keyring_entry(vault);
    if (!entry) return base::fail(entry.error());
    ItemList found;
    if (auto searched = find_items(**entry, SECRET_SEARCH_NONE, found); !searched) return searched;
    // Every item with the two attributes goes, so none is left to be found afterwards.
    for (GList* at = found.items; at != nullptr; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        if (secret_item_get_locked(item)) return base::fail("keyring locked");
        GError* raw = nullptr;
        secret_item_delete_sync(item, nullptr, &raw);
        ErrorOwned error(raw);
        if (raw != nullptr) return base::fail(error_text(raw, "keyring delete failed"));
    }
    return {};
}

}  // namespace shared_signin
