// The T-SQL tokenizer, call parser and select translator, with the journal's masking.
//
// Input: the statement text (UTF-8).

#include "FuzzSupport.h"

#include "lims/LimsProcedures.h"
#include "lims/TsqlParser.h"

#include <QHash>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString sql = fuzz::utf8(data, size);
    const tsql::MaskedText masked = tsql::maskStatement(sql, limsprocs::secretArguments());
    (void)tsql::maskMessage(sql, masked);
    try {
        const QList<tsql::Token> tokens = tsql::tokenize(sql);
        for (const tsql::Token& t : tokens) {
            if (t.begin < 0 || t.end > sql.size() || t.begin >= t.end)
                __builtin_trap();
        }
        if (const std::optional<tsql::ProcedureCall> call = tsql::parseCall(tokens)) {
            for (const tsql::Argument& a : call->arguments) {
                if (a.valueBegin < 0 || a.valueEnd > sql.size() || a.valueBegin >= a.valueEnd)
                    __builtin_trap();
            }
            // A secret argument never survives the masking. The same text may stand elsewhere
            // in the statement (another argument's value), so only a value found nowhere else is
            // looked for in the masked text.
            QHash<QString, int> secretValues;
            int position = 0;
            for (const tsql::Argument& a : call->arguments) {
                const int at = a.name.isEmpty() ? position++ : -1;
                if (limsprocs::secretArguments().isSecret(call->procedure, at, a.name))
                    ++secretValues[sql.mid(a.valueBegin, a.valueEnd - a.valueBegin)];
            }
            for (auto it = secretValues.cbegin(); it != secretValues.cend(); ++it) {
                const QString& value = it.key();
                if (value.size() >= 6 && !value.contains(QLatin1String("****")) &&
                    sql.count(value) == it.value() && masked.text.contains(value))
                    __builtin_trap();
            }
            return 0;
        }
        if (const std::optional<tsql::Translation> t =
                tsql::translateQuery(tokens, limsprocs::resolveObject)) {
            // Every literal is a bound value, none is written into the text.
            qsizetype literals = 0;
            for (const tsql::Token& token : tokens)
                literals += (token.kind == tsql::TokenKind::String ||
                             token.kind == tsql::TokenKind::Number);
            if (t->params.size() < literals)
                __builtin_trap();
        }
    } catch (const LimsError&) {
        // Refused statements are expected.
    }
    return 0;
}
