#pragma once

#include <QString>
#include <optional>

// One secret (password or key pass phrase) per server id, kept in the desktop keyring (Secret Service).
// Items carry two attributes, "service" = service() and "account" = the id, and are found by those alone.
class Secrets
{
public:
    Secrets() = delete;

    static QString service();

    // The stored secret, or nothing (no item, keyring failure, bytes that are not UTF-8).
    static std::optional<QString> read(const QString& id);
    // An empty secret deletes the item; otherwise updates every matching item or adds one.
    // Throws AppError "无法保存到钥匙串：<code>" when the keyring refuses.
    static void save(const QString& secret, const QString& id);
};
