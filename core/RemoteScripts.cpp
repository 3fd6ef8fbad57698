#include "RemoteScripts.h"

#include "Paths.h"

QString RemoteScripts::loginCommand()
{
    return QStringLiteral("/bin/sh -s");
}

QByteArray RemoteScripts::standardInput(const QString& script)
{
    return "{ exec </dev/null\n" + script.toUtf8() + "\n}\n";
}

QString RemoteScripts::listing(const QString& path)
{
    const QString directory = path.isEmpty() ? QStringLiteral("\"$HOME\"") : Paths::shell(path);
    // Where GNU find is at hand, one find prints every record: the entry's own size and whole-second
    // modification time (links are not followed), and as the kind of a link %Y, which follows it and
    // never fails the run for a link it cannot follow. Each record is one action, so an entry that find
    // cannot look at is left out whole, as the loop leaves it out: one gone between the reading of the
    // folder and its examination, or one the server cannot look at (a dead mount, an I/O error). find
    // still complains of such an entry and fails, so a run whose every complaint names an entry of the
    // folder ("find: './NAME': …", one line each: in the C locale find escapes quotes, line feeds and
    // other bytes in the name) counts as done; any other complaint, or a failure without a word, fails
    // the listing with find's own words. That find is taken only when it can read the folder, which it
    // tells without looking at any entry (-empty reads the names only): a folder that can be entered
    // but not read lists as empty, as the loop gives it when its patterns match nothing.
    // Any other find (BSD and macOS; FreeBSD's own -printf turns times into seconds through the local
    // zone from UTC fields) leaves the records to the loop, which asks stat once per entry and likewise
    // leaves out an entry that stat finds gone: by stat's own complaint where stat has the GNU form (an
    // entry can be made again right after), else by a second look that finds nothing.
    return QStringLiteral("LC_ALL=C; export LC_ALL\n"
                          "cd -- ") +
           directory +
           QStringLiteral(
               " || exit 1\n"
               "printf 'PELVAR_LIST_V1\\000%s\\000' \"$PWD\"\n"
               "case $(find --version 2>/dev/null) in *'(GNU findutils)'*)\n"
               "  find . -maxdepth 0 -empty >/dev/null 2>&1 && {\n"
               "    { err=$(find . -mindepth 1 -maxdepth 1 -ignore_readdir_race "
               "\\( -type l -printf '%f\\000%Y\\0001\\000%s %Ts\\000' "
               "-o -type d -printf '%f\\000d\\0000\\000%s %Ts\\000' "
               "-o -printf '%f\\000f\\0000\\000%s %Ts\\000' \\) 2>&1 >&3 3>&-); } 3>&1 && exit 0\n"
               "    while IFS= read -r line; do\n"
               "      case $line in \"find: './\"*) ;; *) printf '%s\\n' \"$err\" >&2; exit 1;; esac\n"
               "    done <<EOF\n"
               "$err\n"
               "EOF\n"
               "    exit 0\n"
               "  };;\n"
               "esac\n"
               "for p in \"$PWD\"/.[!.]* \"$PWD\"/..?* \"$PWD\"/*; do\n"
               "  [ -e \"$p\" ] || [ -L \"$p\" ] || continue\n"
               "  kind=f; [ ! -d \"$p\" ] || kind=d\n"
               "  link=0; [ ! -L \"$p\" ] || link=1\n"
               "  info=$(stat -c '%s %Y' -- \"$p\" 2>&1) || case $info in\n"
               "    *': No such file or directory') continue;;\n"
               "    *) info=$(stat -f '%z %m' \"$p\") "
               "|| { [ -e \"$p\" ] || [ -L \"$p\" ] || continue; exit 1; };;\n"
               "  esac\n"
               "  printf '%s\\000%s\\000%s\\000%s\\000' \"${p##*/}\" \"$kind\" \"$link\" \"$info\"\n"
               "done");
}

QString RemoteScripts::existence(const QString& path)
{
    const QString quoted = Paths::shell(path);
    return QStringLiteral("if [ -e ") + quoted + QStringLiteral(" ] || [ -L ") + quoted +
           QStringLiteral(" ]; then printf yes; else printf no; fi");
}

QString RemoteScripts::textRead(const QString& path, qint64 limit)
{
    const QString quoted = Paths::shell(path);
    return QStringLiteral("[ -f ") + quoted + QStringLiteral(" ] && [ ! -L ") + quoted +
           QStringLiteral(" ] || { printf 'Only regular files can be edited.' >&2; exit 1; }; "
                          "printf 'PELVAR_TEXT_V1\\000'; head -c ") +
           QString::number(limit + 1) + QStringLiteral(" -- ") + quoted;
}

QByteArray RemoteScripts::textMarker()
{
    return QByteArray("PELVAR_TEXT_V1\0", 15);
}

QString RemoteScripts::stagedCopy(const QString& target, const QString& staged)
{
    const QString quotedTarget = Paths::shell(target);
    const QString quotedStaged = Paths::shell(staged);
    return QStringLiteral("cp --preserve=all -- ") + quotedTarget + QLatin1Char(' ') + quotedStaged +
           QStringLiteral(" 2>/dev/null || cp -p ") + quotedTarget + QLatin1Char(' ') + quotedStaged;
}

QString RemoteScripts::stagedCleanup(const QString& staged)
{
    return QStringLiteral("rm -f -- ") + Paths::shell(staged);
}

QString RemoteScripts::replace(const QString& target, const QString& staged, const QString& digest)
{
    return QStringLiteral("target=") + Paths::shell(target) + QStringLiteral("; staged=") +
           Paths::shell(staged) +
           QStringLiteral(
               "\n"
               "[ -f \"$target\" ] && [ ! -L \"$target\" ] || { printf 'Original file was removed or "
               "replaced.' "
               ">&2; exit 1; }\n"
               "if command -v sha256sum >/dev/null 2>&1; then sum=$(sha256sum < \"$target\"); else "
               "sum=$(shasum -a 256 < \"$target\"); fi\n"
               "[ \"${sum%% *}\" = ") +
           Paths::shell(digest) +
           QStringLiteral(" ] || { printf 'Remote file changed; save cancelled.' >&2; exit 1; }\n"
                          "mode=$(stat -c '%a' -- \"$target\" 2>/dev/null) || mode=$(stat -f '%Lp' "
                          "\"$target\") || exit 1\n"
                          "case \"$mode\" in ''|*[!0-7]*) exit 1;; esac\n"
                          "owner=$(stat -c '%u:%g' -- \"$target\" 2>/dev/null) || owner=$(stat -f '%u:%g' "
                          "\"$target\") || "
                          "exit 1\n"
                          "chown \"$owner\" \"$staged\" || { printf 'Cannot retain original owner/group.' "
                          ">&2; exit 1; }\n"
                          "chmod \"$mode\" \"$staged\" || exit 1\n"
                          "mv -f -- \"$staged\" \"$target\"");
}
