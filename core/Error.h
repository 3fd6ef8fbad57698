#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Base of every error the system throws: description() is the text the user sees.
class Error : public std::exception
{
public:
    explicit Error(QString description);

    QString description() const { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};
