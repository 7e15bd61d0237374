#pragma once

#include "gen/translations.h"

#include <QFont>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTextLayout>
#include <QVariantHash>
#include <functional>
#include <map>
#include <memory>

// Checks shared by the tests of the locale text trees.
namespace zindle::test {

using Tree = std::shared_ptr<const Translations>;
using Typed = std::function<QString(const Translations&)>;

// A key's text as a reader sees it: a parameter shows as its name in braces, a link as its label.
inline QString shown(const Tree& tree, TextKey key)
{
    const auto value = (*tree)[TextTree::info(key).path];
    switch (value->kind()) {
    case TextKind::Plain:
        return value->text();
    case TextKind::Parameterised: {
        QVariantHash args;
        for (const QString& name : value->names())
            args.insert(name, QStringLiteral("{%1}").arg(name));
        return value->format(args);
    }
    case TextKind::Rich: {
        std::map<QString, LinkBuilder> builders;
        for (const QString& name : value->names())
            builders.emplace(name, LinkBuilder::link(name));
        return value->rich(builders).plainText();
    }
    }
    return {};
}

inline QString pathOf(TextKey key)
{
    return TextTree::info(key).path.toString();
}

// The key paths whose text reads the same as the English one.
inline QStringList sameAsEnglish(const Tree& tree)
{
    const Tree en = Translations::build();
    QStringList same;
    for (int i = 0; i < textKeyCount; ++i) {
        const auto key = static_cast<TextKey>(i);
        if (shown(tree, key) == shown(en, key))
            same << pathOf(key);
    }
    return same;
}

// An English word and the Chinese term every text with that word must use.
using Term = QPair<QRegularExpression, QString>;

inline Term term(const char* englishPattern, const char* chinese)
{
    return {
        QRegularExpression(QString::fromLatin1(englishPattern), QRegularExpression::CaseInsensitiveOption),
        QString::fromUtf8(chinese)};
}

// "path: term" for every carried text whose English holds a term's word but whose text lacks the term.
inline QStringList missingTerms(const Tree& tree, const QList<Term>& terms, const QSet<QString>& exceptions)
{
    const Tree en = Translations::build();
    QStringList missing;
    for (int i = 0; i < textKeyCount; ++i) {
        const auto key = static_cast<TextKey>(i);
        const QString path = pathOf(key);
        if (!tree->carries(key) || exceptions.contains(path))
            continue;
        const QString english = shown(en, key);
        const QString chinese = shown(tree, key);
        for (const auto& [word, chineseTerm] : terms) {
            if (english.contains(word) && !chinese.contains(chineseTerm))
                missing << path + QStringLiteral(": ") + chineseTerm;
        }
    }
    return missing;
}

// The key paths (with the font that failed) of texts that lay out with a missing-glyph box in font (the
// family the theme gives the tree's locale) or in the fonts the system falls back to.
inline QStringList textsWithMissingGlyphs(const Tree& tree, const QFont& font = QGuiApplication::font())
{
    QStringList missing;
    for (int i = 0; i < textKeyCount; ++i) {
        const auto key = static_cast<TextKey>(i);
        for (const QString& line : shown(tree, key).split(QLatin1Char('\n'))) {
            QTextLayout layout(line, font);
            layout.beginLayout();
            while (layout.createLine().isValid()) { }
            layout.endLayout();
            for (const QGlyphRun& run : layout.glyphRuns()) {
                // Glyph 0 is a font's "missing glyph" box.
                if (run.glyphIndexes().contains(0))
                    missing << pathOf(key) + QStringLiteral(" (") + run.rawFont().familyName()
                            + QStringLiteral(")");
            }
        }
    }
    return missing;
}

} // namespace zindle::test

Q_DECLARE_METATYPE(zindle::test::Typed)
