// The system-type configuration parser on any file. A file that parses gives
// one record, which can then be found by its system type.

#include "FuzzSupport.h"
#include "SystemTypeConfig.h"

#include <QString>
#include <QtGlobal>

#include <vector>

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        fuzz::SilenceStandardStreams();
        if (!fuzz::Verbose())
            qInstallMessageHandler(Quiet);
        return true;
    }();
    static const fuzz::ScratchFile file("systemtype", ".xml");
    (void)quiet;

    file.Write(data, size);
    const QString path = QString::fromStdWString(file.Path().wstring());
    std::vector<SystemTypeConfig> list(1);
    if (!SystemTypeConfig::LoadConfigurationFile(path, list)) {
        FUZZ_CHECK(list.size() == 1);
        return 0;
    }
    FUZZ_CHECK(list.size() == 2);
    const SystemTypeConfig& config = list.back();
    FUZZ_CHECK(config.FileName == path);
    try {
        const SystemTypeConfig found = SystemTypeConfig::FindSystemType(list, config.SystemType);
        FUZZ_CHECK(found.SystemType == config.SystemType);
    } catch (const char*) {
        FUZZ_CHECK(false);
    }
    return 0;
}
