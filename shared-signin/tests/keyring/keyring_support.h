// What the keyring tests need besides the vault: a guard that they run in a private keyring,
// items written as another client would write them, and a local listener that stands where
// the platform (or a proxy) would be and counts who knocks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <libsecret/secret.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace shared_signin::keyring_test {

// The tests write and delete keyring items: never in a real user's keyring.
inline void require_private_keyring() {
    const char* marker = std::getenv("WITH_KEYRING_SESSION");
    ASSERT_TRUE(marker != nullptr && std::string(marker) == "1")
        << "run through tests/tools/with-keyring";
}

// A schema of the two attributes the shared items carry, written out here rather than taken
// from the vault, so that the tests stand where another client would.
inline SecretSchema two_attribute_schema(const char* name, SecretSchemaFlags flags) {
    return {name,
            flags,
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
}

inline const SecretSchema* foreign_schema() {
    // Another client's schema name; only the two attributes are shared.
    static const SecretSchema schema =
        two_attribute_schema("org.example.OtherClient", SECRET_SCHEMA_NONE);
    return &schema;
}

// Stores `secret` (any bytes) under service and user, as another program would.
inline bool store_as_other_client(const std::string& service, const std::string& user,
                                  const std::string& secret) {
    GError* error = nullptr;
    SecretService* connection =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (connection == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GHashTable* attributes = secret_attributes_build(foreign_schema(), "service", service.c_str(),
                                                     "username", user.c_str(), nullptr);
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    gboolean ok = secret_service_store_sync(connection, foreign_schema(), attributes,
                                            SECRET_COLLECTION_DEFAULT, "other client", value,
                                            nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(connection);
    g_clear_error(&error);
    return ok;
}

// Items with these two attributes, whoever wrote them; -1 when the keyring cannot be asked.
inline int count_items(const std::string& service, const std::string& user) {
    static const SecretSchema any = two_attribute_schema("any", SECRET_SCHEMA_DONT_MATCH_NAME);
    GError* error = nullptr;
    SecretService* connection = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (connection == nullptr) {
        g_clear_error(&error);
        return -1;
    }
    GHashTable* attributes = secret_attributes_build(&any, "service", service.c_str(), "username",
                                                     user.c_str(), nullptr);
    GList* items = secret_service_search_sync(connection, &any, attributes, SECRET_SEARCH_ALL,
                                              nullptr, &error);
    int count = error == nullptr ? static_cast<int>(g_list_length(items)) : -1;
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(connection);
    g_clear_error(&error);
    return count;
}

// Locks every collection of the keyring; unlocking them again would need a person at a prompt.
inline bool lock_keyring() {
    GError* error = nullptr;
    SecretService* connection =
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    if (connection == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GList* collections = secret_service_get_collections(connection);
    gint locked = secret_service_lock_sync(connection, collections, nullptr, nullptr, &error);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(connection);
    bool ok = error == nullptr && locked > 0;
    g_clear_error(&error);
    return ok;
}

// Accepts TCP connections on 127.0.0.1, remembers the first line each sent, and closes them.
class LocalListener {
  public:
    LocalListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;
    ~LocalListener() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    std::vector<std::string> first_lines() const {
        std::lock_guard guard(mutex_);
        return lines_;
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string line;
            char c = 0;
            pollfd data{client, POLLIN, 0};
            while (line.size() < 512 && ::poll(&data, 1, 1000) > 0 && ::read(client, &c, 1) == 1 &&
                   c != '\n') {
                line.push_back(c);
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            {
                // Counted before the peer sees the close, so it is there when the peer returns.
                std::lock_guard guard(mutex_);
                lines_.push_back(line);
            }
            ::close(client);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

}  // namespace shared_signin::keyring_test
