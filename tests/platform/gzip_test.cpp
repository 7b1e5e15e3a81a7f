// The gzip output read back by the program's own input reader, on every
// platform's build of the compressor.
#include <gtest/gtest.h>

#include "platform/gzip_writer.hpp"
#include "platform/input_reader.hpp"
#include "support/temp_files.hpp"

using namespace tavro;
using namespace tavro::test;

// Several 1 MiB members, written in uneven pieces to a Korean file name,
// come back byte for byte; the first header holds the Latin-1 name when
// there is one.
TEST(GzipWriter, SeveralMembersReadBackWhole) {
    TempDir dir;
    std::string text;
    uint32_t r = 7;
    while (text.size() < (3u << 20) + 4321) {
        r = r * 1103515245u + 12345u;
        text += "  <node id=\"-" + std::to_string(r % 100000) + "\" lat=\"37." +
                std::to_string(r % 9973) + "\"/>\n";
    }
    for (const char* name : {"지도.osm.gz", "plain.osm.gz"}) {
        const fs::path out = dir / name;
        GzipWriter gz(out);
        for (size_t at = 0; at < text.size(); at += 777777)
            gz.write(std::string_view(text).substr(at, 777777));
        gz.close();

        InputReader in(out);
        std::string back, buf(1 << 16, '\0');
        int n;
        while ((n = in.read(buf.data(), int(buf.size()))) > 0) back.append(buf.data(), size_t(n));
        EXPECT_EQ(n, 0) << in.error();
        EXPECT_TRUE(back == text) << name << ": " << back.size() << " of " << text.size();

        std::FILE* f = open_file(out, "rb");
        ASSERT_NE(f, nullptr);
        char head[20] = {};
        EXPECT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
        std::fclose(f);
        EXPECT_EQ(std::string(head, 3), "\x1f\x8b\x08");
        EXPECT_EQ(bool(head[3] & 0x08), std::string(name) == "plain.osm.gz") << name;
    }
}
