#pragma once
// A query on a database's statement database, with declared string fields.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace db {

class TStringField;

class TQuery {
public:
    TQuery(QString name, QString databaseName);
    ~TQuery();
    TQuery(const TQuery&) = delete;
    TQuery& operator=(const TQuery&) = delete;

    const QString& name() const { return name_; }
    const QString& databaseName() const { return databaseName_; }

    // The declared fields, in list order. The query does not own them.
    void addField(TStringField& field);
    const std::vector<TStringField*>& fields() const { return fields_; }

    // Setting the statement closes the query; the parameters are bound in order at the next open.
    void setSql(const QString& statement);
    const QString& sql() const { return sql_; }
    void setParams(QStringList values);

    // Runs the statement (connecting the database first if needed), binds the declared fields
    // and stands on the first row. On failure the query stays closed; the message is
    // "<query name>: <reason>".
    void open();
    void close();
    bool isActive() const;

    void first();
    void next();
    bool eof() const;
    // Reads the rows from the current one to the end, each row's text of `field` (empty for a
    // null) and its place in the list order (TStringField::listPosition), as next() and the field
    // would, without their calls a row: a list reads thousands of rows at a change. A row that
    // fails to come leaves the query at its end, what was read appended, and the error passes on.
    void readToEnd(const TStringField& field, QStringList& texts, std::vector<qint64>& places);

    struct Impl;

private:
    friend class TStringField;
    friend class TDatabase;
    [[noreturn]] void fail(const QString& reason);
    void bindFields();
    void step();

    QString name_;
    QString databaseName_;
    QString sql_;
    QStringList params_;
    std::vector<TStringField*> fields_;
    std::unique_ptr<Impl> impl_;
};

} // namespace db
