// A large document for the scaling benchmarks.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

namespace bench {

// The text of a document of `contraptions` contraptions: a tenth TestGens, the
// rest M3Busses, each bus fed by earlier contraptions (the first busses take
// three wires, the rest two, `wires` in all), laid out on a grid.
inline std::string LargeDocument(int contraptions, int wires) {
    const int sources = contraptions / 10;
    const int busses = contraptions - sources;
    const int threes = wires - 2 * busses;  // busses that take three wires
    std::ostringstream d;
    const std::string presets = "{ {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, {  }, "
                                "{  }, {  }, {  }, {  }, {  }, {  }, {  } }{ }";
    d << ".twp 0.5\r\ntempo:\r\n\t120\r\nvisual1:\r\n\t520\r\n\t1\r\n\t1\r\ncontraptions:\r\n";
    auto name = [&](int i) {
        return i < sources ? "TestGen_" + std::to_string(i + 1) : "M3Buss_" + std::to_string(i - sources + 1);
    };
    for (int i = 0; i < contraptions; ++i) {
        d << '\t' << (i < sources ? "TestGen" : "M3Buss") << '\t' << name(i) << '\t'
          << (i < sources ? "{ 0.01, " + std::to_string(100 + i) + ", 1 }" : std::string("{  }")) << '\t' << presets
          << "{ " << 20 + (i % 40) * 60 << ' ' << 20 + (i / 40) * 40 << " F Z Z 0 0 Z Z Z Z  }\t\r\n";
    }
    d << "connections:\r\n";
    std::uint32_t seed = 12345;
    for (int b = 0; b < busses; ++b) {
        const int target = sources + b;
        for (int inlet = 0; inlet < (b < threes ? 3 : 2); ++inlet) {
            seed = seed * 1103515245u + 12345u;
            const int source = static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(target));  // an earlier one
            d << '\t' << name(source) << "\t0\t" << name(target) << '\t' << inlet << "\r\n";
        }
    }
    d << "end\r\n";
    return d.str();
}

}  // namespace bench
