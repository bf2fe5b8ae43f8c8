// The container reader on any file: plain text, containers with the tag,
// truncated or damaged ones. Every input is also written as text and read
// back, which must give the text again.

#include "CipherContainer.h"
#include "ContainerKey.h"
#include "FuzzSupport.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (fuzz::SilenceStandardStreams(), true);
    static const ContainerKey key = ContainerKey::BuiltIn();
    static const fuzz::ScratchFile file("container", ".prm");
    (void)quiet;

    const std::vector<uint8_t> bytes(data, data + size);
    std::string decoded = "untouched";
    const bool decodedOk = CipherContainer::Decode(bytes, decoded, key, "fuzz input");
    if (decodedOk && !CipherContainer::HasTag(bytes))
        FUZZ_CHECK(decoded == std::string(bytes.begin(), bytes.end()));
    if (decodedOk && CipherContainer::HasTag(bytes))
        FUZZ_CHECK(decoded.size() + 4 + 8 <= bytes.size());

    // The file reader gives what the byte reader gives.
    file.Write(data, size);
    std::string read = "untouched";
    const bool readOk = CipherContainer::Read(file.PathString(), read, key);
    FUZZ_CHECK(readOk == decodedOk);
    if (readOk)
        FUZZ_CHECK(read == decoded);

    // Any text survives the writer and the reader.
    const std::string text(bytes.begin(), bytes.end());
    std::vector<uint8_t> sealed;
    FUZZ_CHECK(CipherContainer::Encode(text, sealed, key));
    FUZZ_CHECK(CipherContainer::HasTag(sealed));
    FUZZ_CHECK((sealed.size() - 4) % 16 == 0);
    std::string back;
    FUZZ_CHECK(CipherContainer::Decode(sealed, back, key, "round trip"));
    FUZZ_CHECK(back == text);
    return 0;
}
