/*
 * Stores, reads and removes one secret per server id in the desktop keyring through libsecret.
 * Each item is keyed by a fixed service attribute and by the id as its account. Saving an empty
 * secret clears the item. Otherwise every matching item gets the new value in place, and a new
 * item is stored in the default collection only when none matched. Failed saves become AppError
 * carrying the GLib error code, while a failed read returns nothing.
 */
#include <libsecret/secret.h> // before any Qt header: GLib uses the name "signals"

#include "Secrets.h"

#include "AppError.h"
#include "Utf8.h"

#include <memory>

namespace {

const SecretSchema* schema()
{
    // Only the two string attributes make up the schema. SECRET_SCHEMA_DONT_MATCH_NAME lets
    // searches find items stored under another schema name, as long as service and account match.
    static const SecretSchema value = {"com.pelvar.PelvarSSH.Credential",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

struct GErrorDeleter
{
    // The owning pointer frees the GError on every exit path, including the throws from refuse().
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

[[noreturn]] void refuse(const GError* error)
{
    // -1 stands for a failure that came without a GError.
    throw AppError(QStringLiteral("无法保存到钥匙串：") + QString::number(error ? error->code : -1));
}

GHashTable* attributes(const QByteArray& service, const QByteArray& account)
{
    // Keys and values are g_strdup copies that the table frees, so the QByteArrays only need to
    // outlive this call.
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service.constData()));
    g_hash_table_insert(table, g_strdup("account"), g_strdup(account.constData()));
    return table;
}

// Replaces the secret of every matching item; false when there is none.
bool updateExisting(const QByteArray& secret, const QByteArray& service, const QByteArray& account)
{
    GError* raw = nullptr;
    // SECRET_SERVICE_OPEN_SESSION opens the session needed to send secret values to the keyring.
    SecretService* keyring = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (!keyring) {
        refuse(error.get());
    }
    GHashTable* query = attributes(service, account);
    // SECRET_SEARCH_ALL returns every match rather than only the first, and SECRET_SEARCH_UNLOCK
    // asks for locked items to be unlocked so their secrets can be set.
    GList* items = secret_service_search_sync(
        keyring, schema(), query, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
        nullptr, &raw);
    error.reset(raw);
    g_hash_table_unref(query);
    if (error) {
        g_object_unref(keyring);
        refuse(error.get());
    }
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    bool ok = true;
    // The loop stops at the first failed update; items updated before it keep the new value.
    for (GList* item = items; item && ok; item = item->next) {
        ok = secret_item_set_secret_sync(SECRET_ITEM(item->data), value, nullptr, &raw);
    }
    error.reset(raw);
    secret_value_unref(value);
    // found is read before the list is freed. An empty list means nothing matched, and the caller
    // then stores a new item.
    const bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    g_object_unref(keyring);
    if (!ok) {
        refuse(error.get());
    }
    return found;
}

} // namespace

QString Secrets::service()
{
    return QStringLiteral("com.pelvar.PelvarSSH.credentials");
}

std::optional<QString> Secrets::read(const QString& id)
{
    const QByteArray serviceName = service().toUtf8();
    const QByteArray account = id.toUtf8();
    GError* raw = nullptr;
    // A lookup error, a locked keyring and a missing item all end in nullopt; the GError is only
    // freed.
    SecretValue* value = secret_password_lookup_binary_sync(
        schema(), nullptr, &raw, "service", serviceName.constData(), "account", account.constData(), nullptr);
    ErrorPtr error(raw);
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes are copied into a QByteArray before secret_value_unref() frees them.
    const QByteArray secret(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return Utf8::decode(secret);
}

void Secrets::save(const QString& secret, const QString& id)
{
    const QByteArray serviceName = service().toUtf8();
    const QByteArray account = id.toUtf8();
    GError* raw = nullptr;
    // An empty secret means the saved one is forgotten. A clear that fails, or that finds nothing,
    // is ignored.
    if (secret.isEmpty()) {
        secret_password_clear_sync(schema(), nullptr, &raw, "service", serviceName.constData(), "account",
                                   account.constData(), nullptr);
        ErrorPtr ignored(raw);
        return;
    }
    const QByteArray bytes = secret.toUtf8();
    // Matching items in any collection are updated first. A new item is created only when the
    // search found none.
    if (updateExisting(bytes, serviceName, account)) {
        return;
    }
    const QByteArray label = QStringLiteral("Pelvar SSH (%1)").arg(id).toUtf8();
    SecretValue* value = secret_value_new(bytes.constData(), bytes.size(), "text/plain");
    GHashTable* table = attributes(serviceName, account);
    const bool stored = secret_password_storev_binary_sync(schema(), table, SECRET_COLLECTION_DEFAULT,
                                                           label.constData(), value, nullptr, &raw);
    ErrorPtr error(raw);
    g_hash_table_unref(table);
    secret_value_unref(value);
    if (!stored) {
        refuse(error.get());
    }
}
