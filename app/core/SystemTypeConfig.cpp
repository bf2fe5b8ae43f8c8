#include "SystemTypeConfig.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QLocale>
#include <QXmlStreamReader>

namespace {

// A configuration file is a few hundred bytes, three elements deep. Larger
// files are not read into memory, deeper ones not handed to the DOM parser,
// which recurses once per level and runs out of stack on a deeply nested file.
constexpr qint64 MaxFileSize = 1024 * 1024;
constexpr int MaxDepth = 32;

// Whether the content reads as XML with no element deeper than MaxDepth.
// Content this scan cannot read is refused too: the DOM parser is more
// lenient (a byte that is no UTF-8, say) and would go on recursing.
bool NestingWithinLimit(const QByteArray& content)
{
    QXmlStreamReader reader(content);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > MaxDepth)
            return false;
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return !reader.hasError();
}

// Reads one optional numeric attribute (C number format); absent counts as 0.
bool ReadThreshold(const QDomElement& element, const QString& name, double& out)
{
    out = 0;
    if (!element.hasAttribute(name))
        return true;
    bool ok = false;
    out = QLocale::c().toDouble(element.attribute(name).trimmed(), &ok);
    return ok;
}

} // namespace

bool SystemTypeConfig::LoadConfigurationFolder(const QString& folder, std::vector<SystemTypeConfig>& list)
{
    QDir dir(folder);
    if (!dir.exists() || !dir.isReadable())
        return false;
    QString prefix = folder;
    if (!prefix.endsWith('/'))
        prefix += '/';
    const QStringList entries = dir.entryList(QDir::NoFilter, QDir::Unsorted);
    for (const QString& entry : entries) {
        if (entry == QLatin1String(".") || entry == QLatin1String(".."))
            continue;
        if (!LoadConfigurationFile(prefix + entry, list))
            return false;
    }
    return true;
}

bool SystemTypeConfig::LoadConfigurationFile(const QString& path, std::vector<SystemTypeConfig>& list)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.read(MaxFileSize + 1);
    if (content.size() > MaxFileSize) {
        qDebug().noquote() << "Configuration file too large: " + path;
        return false;
    }
    if (!NestingWithinLimit(content)) {
        qDebug().noquote() << "Configuration file nested too deeply: " + path;
        return false;
    }
    QDomDocument document;
    if (!document.setContent(content))
        return false;

    const QDomElement root = document.firstChildElement(QStringLiteral("INI"));
    const QDomElement systemType = root.firstChildElement(QStringLiteral("SystemType"));
    if (!systemType.hasAttribute(QStringLiteral("SystemType"))) {
        qDebug().noquote() << "Unable to read SystemType in file: " + path;
        return false;
    }

    SystemTypeConfig config;
    config.FileName = path;
    config.SystemType = systemType.attribute(QStringLiteral("SystemType"));

    const QDomElement health = root.firstChildElement(QStringLiteral("Health"));
    for (QDomNode node = health.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement param = node.toElement();
        if (param.isNull() || !param.hasAttribute(QStringLiteral("Parameter")))
            return false;
        double red = 0, yellow = 0, range = 0;
        if (!ReadThreshold(param, QStringLiteral("Red"), red) || !ReadThreshold(param, QStringLiteral("Yellow"), yellow)
            || !ReadThreshold(param, QStringLiteral("Range"), range))
            return false;
        const QString name = param.attribute(QStringLiteral("Parameter"));
        if (name == QLatin1String("FunctionalReserve")) {
            config.FunctionalReserveRed = red;
            config.FunctionalReserveRange = range;
        } else if (name == QLatin1String("Phase")) {
            config.PhaseRed = red;
            config.PhaseYellow = yellow;
            config.PhaseRange = range;
        } else if (name == QLatin1String("Amplitude")) {
            config.AmplitudeRed = red;
            config.AmplitudeYellow = yellow;
            config.AmplitudeRange = range;
        } else if (name == QLatin1String("Offset")) {
            config.OffsetRed = red;
            config.OffsetYellow = yellow;
            config.OffsetRange = range;
        } else {
            return false;
        }
    }
    list.push_back(config);
    return true;
}

SystemTypeConfig SystemTypeConfig::FindSystemType(const std::vector<SystemTypeConfig>& list, const QString& name)
{
    for (const SystemTypeConfig& config : list)
        if (config.SystemType == name)
            return config;
    throw "Invalid system type!";
}
