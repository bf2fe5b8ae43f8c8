// Runs a fuzz target without libFuzzer: every argument is an input file or a
// folder of them, fed to the target one by one (an empty input first, as
// libFuzzer does). The normal build replays the seeds and the regression
// inputs this way as tests, so that a fixed crash stays fixed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path argument(argv[i]);
        std::error_code code;
        if (fs::is_directory(argument, code)) {
            std::vector<fs::path> folder;
            for (const fs::directory_entry& entry : fs::directory_iterator(argument))
                if (entry.is_regular_file())
                    folder.push_back(entry.path());
            std::sort(folder.begin(), folder.end());
            inputs.insert(inputs.end(), folder.begin(), folder.end());
        } else if (fs::is_regular_file(argument, code)) {
            inputs.push_back(argument);
        } else {
            std::cerr << "no such input file or folder: " << argv[i] << std::endl;
            return 2;
        }
    }

    const uint8_t none = 0;
    LLVMFuzzerTestOneInput(&none, 0);
    for (const fs::path& input : inputs) {
        std::cout << "input " << input.string() << std::endl;
        std::ifstream in(input, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) {
            std::cerr << "cannot read " << input.string() << std::endl;
            return 2;
        }
        // A copy of exactly the input's size, so that AddressSanitizer sees reads past its end.
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(data.empty() ? &none : data.data(), data.size());
    }
    std::cout << inputs.size() + 1 << " inputs replayed" << std::endl;
    return 0;
}
