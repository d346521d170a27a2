#include "pgsql.h"
#include "system.h"
#include "errors.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStringList>

#include <libpq-fe.h>
#include <memory>

namespace Pg {

namespace {

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || c.isDigit() || c == QLatin1Char('$');
}

// PostgreSQL folds only ASCII letters of unquoted names.
QString foldName(const QString &name)
{
    QString folded = name;
    for (QChar &c : folded)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return folded;
}

QString quoteName(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// A piece of statement text: an unquoted name or a parameter mark, with its
// place; everything else is copied as it stands.
struct Token
{
    enum Type { Name, Parameter } type;
    int start;
    int length;
};

// Finds the unquoted names and the ":name" marks of `sql`, skipping string
// constants ('…', E'…' with backslash escapes), quoted names, dollar-quoted
// bodies and comments.
QList<Token> scan(const QString &sql)
{
    QList<Token> tokens;
    const int n = int(sql.size());
    int i = 0;
    auto skipQuoted = [&](QChar quote, bool backslashes) {
        ++i;
        while (i < n) {
            if (backslashes && sql[i] == QLatin1Char('\\')) {
                i += 2;
                continue;
            }
            if (sql[i] == quote) {
                if (i + 1 < n && sql[i + 1] == quote) {
                    i += 2;
                    continue;
                }
                ++i;
                return;
            }
            ++i;
        }
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'')) {
            skipQuoted(c, false);
        } else if (c == QLatin1Char('"')) {
            skipQuoted(c, false);
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            int depth = 0;
            while (i < n) {
                if (sql[i] == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
                    ++depth;
                    i += 2;
                } else if (sql[i] == QLatin1Char('*') && i + 1 < n && sql[i + 1] == QLatin1Char('/')) {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
        } else if (c == QLatin1Char('$') && (i + 1 >= n || !sql[i + 1].isDigit())) {
            // $tag$ … $tag$
            int j = i + 1;
            while (j < n && isNameChar(sql[j]) && sql[j] != QLatin1Char('$'))
                ++j;
            if (j < n && sql[j] == QLatin1Char('$')) {
                const QString tag = sql.mid(i, j - i + 1);
                const int end = int(sql.indexOf(tag, j + 1));
                i = end < 0 ? n : end + int(tag.size());
            } else {
                i = j;
            }
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameStart(sql[i + 1])
                   && (i == 0 || sql[i - 1] != QLatin1Char(':'))) {
            int j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            tokens.append({Token::Parameter, i, j - i});
            i = j;
        } else if (isNameStart(c)) {
            int j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            // A prefix glued to a quote starts a constant: E'…', B'…', X'…'.
            if (j < n && sql[j] == QLatin1Char('\'') && j - i == 1) {
                i = j;
                skipQuoted(QLatin1Char('\''), c == QLatin1Char('e') || c == QLatin1Char('E'));
                continue;
            }
            tokens.append({Token::Name, i, j - i});
            i = j;
        } else {
            ++i;
        }
    }
    return tokens;
}

// Runs a catalogue query with one text array parameter.
Result catalogue(PGconn *conn, const char *sql, const QStringList &values)
{
    QString array = QStringLiteral("{");
    for (int i = 0; i < values.size(); ++i) {
        QString v = values[i];
        v.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        array += (i ? QStringLiteral(",\"") : QStringLiteral("\"")) + v + QLatin1Char('"');
    }
    array += QLatin1Char('}');
    const QByteArray utf8 = array.toUtf8();
    const char *params[] = {utf8.constData()};
    Result r(PQexecParams(conn, sql, 1, nullptr, params, nullptr, nullptr, 0));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throw EProviderError(errorText(r.get(), conn));
    return r;
}

QString text(const PGresult *r, int row, int column)
{
    return QString::fromUtf8(PQgetvalue(r, row, column), PQgetlength(r, row, column));
}

} // namespace

void ResultDeleter::operator()(PGresult *r) const
{
    PQclear(r);
}

// Base table, name, generated keys and the table's primary key of the
// result's columns, in one question to the catalogue.
void describeOrigins(PGconn *conn, const QList<std::pair<unsigned, int>> &origins, QList<TFieldDef> *defs)
{
    QStringList tables;
    for (const auto &o : origins)
        if (o.first != InvalidOid && !tables.contains(QString::number(o.first)))
            tables.append(QString::number(o.first));
    if (tables.isEmpty())
        return;
    // Every column of each table: those the result names, and those of its
    // primary key with their place in it (0: not in the key).
    const Result r = catalogue(conn,
        "SELECT a.attrelid::bigint, a.attnum,"
        "       CASE WHEN pg_catalog.pg_table_is_visible(c.oid) THEN c.relname"
        "            ELSE n.nspname || '.' || c.relname END,"
        "       a.attname,"
        "       a.attidentity <> '' OR coalesce(pg_catalog.pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%', false),"
        "       CASE WHEN a.attnum = ANY(i.indkey) THEN pg_catalog.array_position(i.indkey::int2[], a.attnum)"
        "            - pg_catalog.array_lower(i.indkey::int2[], 1) + 1 ELSE 0 END"
        "  FROM pg_catalog.pg_attribute a"
        "  JOIN pg_catalog.pg_class c ON c.oid = a.attrelid"
        "  JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
        "  LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum"
        "  LEFT JOIN pg_catalog.pg_index i ON i.indrelid = a.attrelid AND i.indisprimary"
        " WHERE a.attrelid = ANY($1::oid[]) AND a.attnum > 0 AND NOT a.attisdropped",
        tables);
    QHash<QPair<Oid, int>, int> rowOf;
    QHash<Oid, QMap<int, QString>> keyOf; // table -> place in the key -> column
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        const Oid table = Oid(text(r.get(), row, 0).toULongLong());
        rowOf.insert({table, text(r.get(), row, 1).toInt()}, row);
        if (const int place = text(r.get(), row, 5).toInt(); place > 0)
            keyOf[table].insert(place, text(r.get(), row, 3));
    }
    for (int c = 0; c < origins.size(); ++c) {
        const auto found = rowOf.constFind({origins[c].first, origins[c].second});
        if (found == rowOf.constEnd())
            continue;
        TFieldDef &def = (*defs)[c];
        def.tableName = text(r.get(), *found, 2);
        def.originName = text(r.get(), *found, 3);
        def.tableKey = keyOf.value(origins[c].first).values();
        if (*PQgetvalue(r.get(), *found, 4) == 't' && def.dataType == ftInteger)
            def.dataType = ftAutoInc;
    }
}

ConnInfo parseConnInfo(const QString &conninfo)
{
    ConnInfo info;
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    PQfreemem(error); // may echo the text, password and all: never shown
    if (!options)
        return info;
    QStringList parts, shown;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString key = QString::fromUtf8(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        if (key == QLatin1String("password")) {
            info.password = value;
            continue;
        }
        QString quoted = value;
        quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
        parts.append(key + QLatin1String("='") + quoted + QLatin1Char('\''));
        shown.append(key + QLatin1Char('=') + value);
    }
    PQconninfoFree(options);
    info.options = parts.join(QLatin1Char(' '));
    info.shown = shown.join(QLatin1Char(' '));
    info.valid = true;
    return info;
}

QString withoutPassword(const QString &conninfo)
{
    const ConnInfo info = parseConnInfo(conninfo);
    if (!info.valid || info.password.isEmpty())
        return conninfo;
    return info.options;
}

PGconn *handle(const QSqlDatabase &db)
{
    if (!db.isOpen())
        return nullptr;
    const QVariant h = db.driver()->handle();
    // Named by the struct behind libpq's typedef.
    if (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0)
        return nullptr;
    return *static_cast<PGconn *const *>(h.data());
}

bool reachable(PGconn *conn)
{
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return false;
    // Reads what the server sent unasked, without waiting: a server that
    // ends our session sends its reason, then closes the socket, and that
    // end marks the connection bad.
    for (int round = 0; round < 4 && PQstatus(conn) == CONNECTION_OK; ++round) {
        if (!Socket::readableNow(PQsocket(conn)))
            break; // nothing waiting: the server is there as far as we can tell
        if (!PQconsumeInput(conn))
            break;
        PQisBusy(conn); // parses what came
        while (PGnotify *n = PQnotifies(conn))
            PQfreemem(n);
    }
    return PQstatus(conn) == CONNECTION_OK;
}

QString cleanErrorText(const QString &raw)
{
    // libpq ends its message with a line break and puts a severity label
    // ("ERROR:  ", "FATAL:  ") before it; the pointer into the statement,
    // the hint and the context come on lines of their own, each continued on
    // unlabelled lines. Those go. The message and its detail stay as the
    // server wrote them, their own line breaks and spaces included, the
    // detail after a blank as errorText() gives it.
    static const QRegularExpression label(QStringLiteral("\\b(ERROR|FATAL|PANIC):  "));
    static const QRegularExpression dropped(QStringLiteral("^(LINE \\d+: |HINT:  |CONTEXT:  |QUERY:  |LOCATION:  )"));
    QString text = raw;
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QString kept;
    bool keeping = true;
    bool started = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.contains(label)) {
            line.remove(label);
            keeping = true;
        }
        QString separator = QStringLiteral("\n");
        if (line.contains(dropped)) {
            keeping = false;
            continue;
        }
        if (line.startsWith(QLatin1String("DETAIL:  "))) {
            line = line.mid(9);
            separator = QStringLiteral(" ");
            keeping = true;
        } else if (!keeping) {
            continue;
        }
        if (started)
            kept += separator;
        kept += line;
        started = true;
    }
    return kept;
}

QString errorText(const PGresult *result, PGconn *conn)
{
    if (result) {
        if (const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)) {
            QString text = QString::fromUtf8(primary);
            if (const char *detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL))
                text += QLatin1Char(' ') + QString::fromUtf8(detail);
            return text;
        }
    }
    const QString text = cleanErrorText(QString::fromUtf8(PQerrorMessage(conn)));
    return text.isEmpty() ? EDatabaseError::unknownText() : text;
}

QString prepareText(PGconn *conn, const QString &sql, const QList<TParameter> &parameters, QList<TParameter> *used)
{
    const QList<Token> tokens = scan(sql);
    QStringList candidates;
    for (const Token &t : tokens)
        if (t.type == Token::Name) {
            const QString folded = foldName(sql.mid(t.start, t.length));
            if (!candidates.contains(folded))
                candidates.append(folded);
        }
    // Names of the visible tables the statement names, and of their
    // columns, that fold to a candidate; reserved words are never names here.
    QHash<QString, QStringList> spellings; // folded -> spellings
    if (!candidates.isEmpty()) {
        const Result r = catalogue(conn,
            "WITH words AS (SELECT unnest($1::text[]) AS w"
            "               EXCEPT SELECT word FROM pg_catalog.pg_get_keywords() WHERE catcode <> 'U'),"
            " rels AS (SELECT c.oid, c.relname FROM pg_catalog.pg_class c"
            "           WHERE c.relkind IN ('r', 'v', 'm', 'p', 'f') AND pg_catalog.pg_table_is_visible(c.oid)"
            "             AND lower(c.relname) IN (SELECT w FROM words))"
            " SELECT relname FROM rels"
            " UNION SELECT a.attname FROM pg_catalog.pg_attribute a JOIN rels ON rels.oid = a.attrelid"
            "  WHERE a.attnum > 0 AND NOT a.attisdropped AND lower(a.attname) IN (SELECT w FROM words)",
            candidates);
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            const QString name = text(r.get(), row, 0);
            spellings[foldName(name)].append(name);
        }
    }
    QString out;
    int from = 0;
    for (const Token &t : tokens) {
        const QString word = sql.mid(t.start, t.length);
        QString replacement;
        if (t.type == Token::Parameter) {
            if (!used)
                continue;
            const QString name = word.mid(1);
            for (const TParameter &p : parameters) {
                if (p.name.compare(name, Qt::CaseInsensitive) != 0)
                    continue;
                int index = 0;
                while (index < used->size() && (*used)[index].name.compare(name, Qt::CaseInsensitive) != 0)
                    ++index;
                if (index == used->size())
                    used->append(p);
                replacement = QLatin1Char('$') + QString::number(index + 1);
                break;
            }
        } else {
            const QString folded = foldName(word);
            const QStringList names = spellings.value(folded);
            if (!names.contains(folded) && names.size() == 1)
                replacement = quoteName(names.first());
        }
        if (replacement.isEmpty())
            continue;
        out += QStringView(sql).mid(from, t.start - from);
        out += replacement;
        from = t.start + t.length;
    }
    out += QStringView(sql).mid(from);
    return out;
}

} // namespace Pg
