/*
 * Builds a TQuery whose string fields come from a table of declared name, column and size, so a
 * test can use it without the window.
 */
#pragma once
// A query with the fields the lookups declare (reference::kCityFields, ...), as the window's.
#include "data/reference_tables.h"
#include "platform/db/TQuery.h"
#include "platform/db/TStringField.h"

#include <QString>

#include <memory>
#include <span>
#include <vector>

namespace testsupport {

struct DeclaredQuery {
    DeclaredQuery(const QString& name, std::span<const reference::DeclaredField> declared)
        : query(name, QStringLiteral("DB1"))
    {
        for (const reference::DeclaredField& field : declared) {
            // Each field sits in its own heap allocation, so the reference handed to addField
            // stays valid when the vector grows.
            fields.push_back(std::make_unique<db::TStringField>(QString::fromLatin1(field.name),
                                                                QString::fromLatin1(field.column), field.size));
            query.addField(*fields.back());
        }
    }
    db::TQuery query;
    std::vector<std::unique_ptr<db::TStringField>> fields;
};

} // namespace testsupport
