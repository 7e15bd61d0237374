// The YAML de-duplication against a real YAML reader, over random subscriptions: afterwards the names are
// unique, the text still reads, and unique names and everything else are as they were.
#include "features/profile/data/duplicate_node_names.h"
#include "fixtures/log_capture.h"

#include <QTest>
#include <random>
#include <string>
#include <vector>
#include <yaml-cpp/yaml.h>

using namespace zindle;

namespace {

// Names that need quoting or look like YAML syntax. The pool is small so that up to six proxies
// and three groups often draw the same one. "a§2" is what a second "a" would be renamed to, so
// suffixes that are already taken come up as well. Its literal is split because the 2 would
// otherwise be read as part of the hex escape.
const std::vector<std::string> namePool{
    "a",
    "a b",
    "it's",
    "a\"b",
    "x: y",
    "#c",
    "{name: x",
    "a\xC2\xA7"
    "2",
    "香港 01",
    "a\\b",
    "- d",
    "a, b",
    "name",
    "*n",
    "a'",
    "[x]",
};

// Writes random but valid subscriptions. All choices come from one engine, so a document depends
// on the seed and on every document made before it; a single round can't be replayed without
// those.
class Generator
{
public:
    explicit Generator(unsigned seed)
        : m_random(seed)
    { }

    std::string document()
    {
        std::string doc;
        if (chance(3))
            doc += "port: 7890\n";
        // This name and the ones in the comment and in "meta" below are decoys: "a" is in the pool
        // too, but here it names no proxy or group and must stay.
        if (chance(3))
            doc += "dns:\n  name: a\n  list:\n  - name: a\n";
        if (chance(4))
            doc += "# - name: a\n";
        // YAML lets a list inside a mapping start in the key's own column or further in. One
        // choice holds for the whole document.
        const std::string indent = chance(2) ? "" : "  ";
        doc += "proxies:\n";
        // At least one, so that "proxies:" has a list under it.
        const int proxies = 1 + pick(6);
        for (int i = 0; i < proxies; ++i)
            doc += proxy(indent);
        if (chance(2)) {
            doc += "proxy-groups:\n";
            const int groups = 1 + pick(3);
            for (int i = 0; i < groups; ++i)
                doc += group(indent);
        }
        if (chance(3))
            doc += "meta: {name: a, note: 'name: a'}\n";
        return doc;
    }

private:
    bool chance(int oneIn) { return pick(oneIn) == 0; }
    // Gives 0 to n - 1, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    const std::string& name() { return namePool[size_t(pick(int(namePool.size())))]; }

    // Tells whether the text can go without quotes. "a, b" may in block style but not in a flow
    // mapping, where the comma would end it; "x: y" may in neither.
    static bool plainAllowed(const std::string& text, bool flow)
    {
        if (text.empty() || text.front() == ' ' || text.back() == ' ')
            return false;
        // Stricter than YAML, which allows some of these in front of certain characters. A text
        // refused here is merely quoted.
        if (std::string("-?:,[]{}#&*!|>'\"%@`").find(text.front()) != std::string::npos)
            return false;
        if (text.find(": ") != std::string::npos || text.find(" #") != std::string::npos
            || text.back() == ':')
            return false;
        return !flow || text.find_first_of(",[]{}") == std::string::npos;
    }

    // Writes the text plain, in single or in double quotes. Where plain is not allowed the double
    // quotes take over, so any text can be passed: it's becomes 'it''s' or "it's".
    std::string scalar(const std::string& text, bool flow)
    {
        const int style = pick(3);
        if (style == 0 && plainAllowed(text, flow))
            return text;
        if (style == 1) {
            std::string out = "'";
            for (char c : text)
                out += c == '\'' ? std::string("''") : std::string(1, c);
            return out + "'";
        }
        // Some letters "a" are written as escapes, so that equal names can differ in spelling and
        // have to be compared decoded.
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\')
                out += std::string("\\") + c;
            else if (c == 'a' && chance(3))
                out += chance(2) ? "\\x61" : "\\u0061";
            else
                out += c;
        }
        return out + "\"";
    }

    std::string key(const char* text) { return chance(4) ? std::string("\"") + text + "\"" : text; }

    // Writes one entry, as a flow mapping on one line or in block style. Either may hold a value
    // that looks like a name, or a nested mapping with a name of its own.
    std::string proxy(const std::string& indent)
    {
        const std::string n = name();
        if (chance(2)) {
            std::vector<std::string> items{key("name") + ": " + scalar(n, true), "type: ss", "server: s",
                                           "port: 1"};
            if (chance(2))
                items.push_back("password: " + scalar("a, name: x", true));
            if (chance(3))
                items.push_back("opts: {name: " + scalar(name(), true) + "}");
            // Puts the name first, last or in between, and before or after the decoys.
            std::shuffle(items.begin(), items.end(), m_random);
            std::string line = indent + "- {";
            for (size_t i = 0; i < items.size(); ++i)
                line += (i ? ", " : "") + items[i];
            return line + "}\n";
        }
        const std::string inner = indent + "  ";
        // "- " is two columns wide, so the first key lines up with the lines indented by "inner",
        // whether it follows the dash or stands on the next line.
        std::string entry = chance(4) ? indent + "-\n" + inner : indent + "- ";
        entry += key("name") + ": " + scalar(n, false) + "\n";
        entry += inner + "type: ss\n" + inner + "server: s\n" + inner + "port: 1\n";
        if (chance(2))
            entry += inner + "username: " + scalar("{name: x", false) + "\n";
        if (chance(3))
            entry += inner + "plugin-opts:\n" + inner + "  name: " + scalar(name(), false) + "\n";
        return entry;
    }

    // The members come from the same pool as the entry names. They are references and must stay as
    // written, even where an entry of that name is renamed.
    std::string group(const std::string& indent)
    {
        const std::string n = name();
        const std::string inner = indent + "  ";
        if (chance(2)) {
            std::string members;
            for (int i = 0, count = 1 + pick(3); i < count; ++i)
                members += (i ? ", " : "") + scalar(name(), true);
            return indent + "- {name: " + scalar(n, true) + ", type: select, proxies: [" + members + "]}\n";
        }
        std::string entry
            = indent + "- name: " + scalar(n, false) + "\n" + inner + "type: select\n" + inner + "proxies:\n";
        for (int i = 0, count = 1 + pick(3); i < count; ++i)
            entry += inner + "- " + scalar(chance(3) ? std::string("{name: x") : name(), false) + "\n";
        return entry;
    }

    std::mt19937 m_random;
};

// Collects the names of both lists into one, decoded and in document order, proxies first. A proxy
// and a group of the same name thus count as duplicates.
std::vector<std::string> entryNames(const YAML::Node& root)
{
    std::vector<std::string> names;
    for (const char* list : {"proxies", "proxy-groups"}) {
        if (root[list])
            for (const auto& entry : root[list])
                names.push_back(entry["name"].Scalar());
    }
    return names;
}

// The document without its entry names, in one canonical text.
std::string withoutNames(YAML::Node root)
{
    // A YAML::Node is a handle, so although "root" is passed by value this blanks the names in the
    // caller's document too. The names must have been read before.
    for (const char* list : {"proxies", "proxy-groups"}) {
        if (root[list])
            for (auto entry : root[list])
                entry["name"] = "";
    }
    return YAML::Dump(root);
}

} // namespace

class DuplicateNodeNamesPropertyTest : public QObject
{
    Q_OBJECT

private slots:
    // Reads each text before and after with yaml-cpp and compares the names place by place. With
    // a, a, a§2 the last is unique and must stay, so the second "a" needs another number than 2.
    void yamlStaysValidAndOnlyDuplicatesChange()
    {
        const DuplicateNodeNames dedup;
        test::LogCapture logs;
        // The seed is fixed so that a failure comes back on the next run.
        Generator generate(20'240'611);
        int renamed = 0;
        for (int round = 0; round < 3000; ++round) {
            const std::string input = generate.document();
            const QByteArray output = dedup.processYaml(QString::fromStdString(input)).toUtf8();
            const std::string context = "\n--- input:\n" + input + "--- output:\n" + output.toStdString();
            YAML::Node before;
            YAML::Node after;
            try {
                // Checks the generator itself: from an input that is not YAML, nothing could be
                // said about the output.
                before = YAML::Load(input);
            } catch (const YAML::Exception& e) {
                QFAIL(qPrintable(
                    QString::fromStdString("the generator wrote invalid YAML: " + e.msg + context)));
            }
            try {
                after = YAML::Load(output.toStdString());
            } catch (const YAML::Exception& e) {
                QFAIL(qPrintable(QString::fromStdString("output is not YAML: " + e.msg + context)));
            }
            const auto oldNames = entryNames(before);
            const auto newNames = entryNames(after);
            QVERIFY2(oldNames.size() == newNames.size(), context.c_str());
            std::map<std::string, int> oldCounts;
            for (const auto& n : oldNames)
                ++oldCounts[n];
            std::set<std::string> seen;
            for (size_t i = 0; i < newNames.size(); ++i) {
                QVERIFY2(seen.insert(newNames[i]).second, ("duplicate " + newNames[i] + context).c_str());
                // One entry of a repeated name may keep it, so only the names that did change are
                // counted.
                if (oldCounts[oldNames[i]] == 1)
                    QVERIFY2(newNames[i] == oldNames[i], ("renamed " + oldNames[i] + context).c_str());
                else if (newNames[i] != oldNames[i])
                    ++renamed;
                QVERIFY2(newNames[i].starts_with(oldNames[i]), context.c_str());
            }
            QVERIFY2(withoutNames(before) == withoutNames(after),
                     ("other content changed" + context).c_str());
        }
        // The random documents do hold duplicates.
        QVERIFY(renamed > 1000);
    }
};

QTEST_GUILESS_MAIN(DuplicateNodeNamesPropertyTest)
#include "duplicate_node_names_property_test.moc"
