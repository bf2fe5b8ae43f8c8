// Enciphers a plain text file (the parameter mapping) into a container file,
// then reads it back to check the round trip. Usage: mapping_container IN OUT
#include "CipherContainer.h"
#include "ContainerKey.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: mapping_container <plain input> <container output>" << std::endl;
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "mapping_container: cannot open " << argv[1] << std::endl;
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) {
        std::cerr << "mapping_container: " << argv[1] << " is empty" << std::endl;
        return 1;
    }
    const ContainerKey key = ContainerKey::Current();
    if (!CipherContainer::Write(argv[2], text, key))
        return 1;
    std::string back;
    if (!CipherContainer::Read(argv[2], back, key) || back != text) {
        std::cerr << "mapping_container: " << argv[2] << " does not read back" << std::endl;
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
