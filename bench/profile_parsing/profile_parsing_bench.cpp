// Duplicate-name processing of large subscriptions against the bare cost of reading the same text:
// a plain nlohmann parse for JSON, a plain line split for YAML. Prints the median of several runs.
#include "core/logger/logger.h"
#include "features/profile/data/duplicate_node_names.h"
#include "utils/link_parsers.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

using namespace zindle;

namespace {

// Builds one large JSON and one large YAML subscription in memory and times the duplicate-name
// step on each against a minimal read of the same text. Both texts take their names from the same
// function, so they hold the same duplicates. Each measurement repeats its work a fixed number of
// times and keeps the median. A last pair of timings runs the whole step on a file. The ratios are
// printed for reading and do not affect the exit code.
constexpr int nodeCount = 10'000;
constexpr int runs = 15;

// Every tenth node repeats the name of the one before it, as providers with several entries per city do.
QString nodeName(int i)
{
    // Node 19 takes the number of node 18, so both are called "香港 HK 00018". With 10,000 nodes
    // that makes 1,000 repeated names.
    const int n = i % 10 == 9 ? i - 1 : i;
    return QStringLiteral("香港 HK %1").arg(n, 5, 10, QLatin1Char('0'));
}

QByteArray makeJson()
{
    // The ordered type keeps members in insertion order, so type and tag come first in each node,
    // as written here.
    nlohmann::ordered_json outbounds = nlohmann::ordered_json::array();
    nlohmann::ordered_json members = nlohmann::ordered_json::array();
    for (int i = 0; i < nodeCount; ++i) {
        const std::string tag = nodeName(i).toStdString();
        // The selector's list gets the same tags in the same order, so a repeated name appears
        // twice there as well.
        members.push_back(tag);
        outbounds.push_back({{"type", "shadowsocks"},
                             {"tag", tag},
                             {"server", "node" + std::to_string(i) + ".example.com"},
                             {"server_port", 8388 + i % 100},
                             {"method", "2022-blake3-aes-128-gcm"},
                             {"password", "cGYat9zapjMkJfJ9CTJ1CX=="}});
    }
    // Inserted after the loop, when the list of members is complete, yet placed first in the
    // array.
    outbounds.insert(outbounds.begin(), {{"type", "selector"}, {"tag", "select"}, {"outbounds", members}});
    outbounds.push_back({{"type", "direct"}, {"tag", "direct"}});
    const nlohmann::ordered_json config{
        {"log", {{"level", "warn"}}}, {"outbounds", outbounds}, {"route", {{"final", "select"}}}};
    const std::string text = config.dump(2, ' ', false);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray makeYaml()
{
    QString text = QStringLiteral("mixed-port: 7890\nmode: rule\nproxies:\n");
    QStringList members;
    for (int i = 0; i < nodeCount; ++i) {
        const QString name = nodeName(i);
        members << name;
        // Even nodes use the block form and odd ones the one-line form. A repeat falls on an index
        // ending in 9, so each pair spans both: node 18 is a block, node 19 a single line.
        if (i % 2 == 0) {
            text += QStringLiteral(
                        "  - name: \"%1\"\n    type: trojan\n    server: node%2.example.com\n    port: 443\n"
                        "    password: p4ssw0rd\n    sni: node%2.example.com\n    servername: "
                        "cdn.example.com\n"
                        "    skip-cert-verify: false\n")
                        .arg(name)
                        .arg(i);
        } else {
            text += QStringLiteral("  - {name: %1, type: ss, server: node%2.example.com, port: 8388, cipher: "
                                   "aes-128-gcm, password: p4ssw0rd, udp: true}\n")
                        .arg(name)
                        .arg(i);
        }
    }
    // The group lists every name again, so the text holds references to the nodes as well as their
    // definitions.
    text += QStringLiteral("proxy-groups:\n  - name: select\n    type: select\n    proxies:\n");
    for (const QString& m : std::as_const(members))
        text += QStringLiteral("      - %1\n").arg(m);
    text += QStringLiteral("rules:\n  - MATCH,select\n");
    return text.toUtf8();
}

double medianMs(const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // With 15 runs, index 7 is the exact middle. An even number of runs would give the upper of
    // the two middle values.
    return times[times.size() / 2];
}

// Each piece of work adds its result size here. Writes to a volatile must be carried out, so the
// compiler cannot drop the work as unused.
volatile size_t sink = 0;

void report(const char* what, double ours, double bare)
{
    std::printf("%-6s de-duplicate %8.2f ms   bare %8.2f ms   ratio %.2fx (goal <= 3x)\n", what, ours, bare,
                ours / bare);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The release threshold: per-rename debug lines are not built.
    Logger::setThreshold(Level::Info);
    const DuplicateNodeNames dedup;

    const QByteArray json = makeJson();
    const QByteArray yaml = makeYaml();
    std::printf("JSON %lld bytes, YAML %lld bytes, %d nodes each, %d duplicate names\n",
                (long long)json.size(), (long long)yaml.size(), nodeCount, nodeCount / 10);

    // JSON: the step as it runs on the downloaded bytes (UTF-8 check, format tests, walk, compact output).
    const double jsonOurs = medianMs([&] {
        // The text is used without a check because makeJson() produces valid UTF-8. It serves the
        // two format tests only; the processing itself takes the raw bytes.
        const auto text = decodeUtf8Strict(json);
        if (!DuplicateNodeNames::isYamlConfig(*text) && DuplicateNodeNames::isJsonConfig(*text))
            sink = sink + dedup.processJsonUtf8(json).size();
    });
    // Here size() counts the top-level members, which is 3; it only gives the sink something to
    // use.
    const double jsonBare
        = medianMs([&] { sink = sink + nlohmann::ordered_json::parse(json.cbegin(), json.cend()).size(); });
    report("JSON", jsonOurs, jsonBare);

    // YAML: the text step against splitting the same text into lines.
    const QString yamlText = QString::fromUtf8(yaml);
    // The text was decoded beforehand, so neither YAML timing includes the conversion from UTF-8.
    const double yamlOurs = medianMs([&] { sink = sink + dedup.processYaml(yamlText).size(); });
    const double yamlBare = medianMs([&] { sink = sink + yamlText.split(u'\n').size(); });
    report("YAML", yamlOurs, yamlBare);

    // The whole step on a file, reading and writing included, for reference.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.tmp.json"));
    for (const auto& [name, bytes] : {std::pair{"JSON", json}, std::pair{"YAML", yaml}}) {
        // The input is written anew in every run, so each one starts from the original bytes
        // whatever processFile() left in the file. Closing first makes sure that they are all
        // there when it reads.
        const double file = medianMs([&] {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            f.close();
            dedup.processFile(path);
        });
        std::printf("%-6s whole file step (write input, read, process, write) %8.2f ms\n", name, file);
    }
    return 0;
}
