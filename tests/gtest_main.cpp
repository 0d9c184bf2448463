/*
 * Runs every registered test under the classic C locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

int main(int argc, char** argv) {
    std::locale::global(std::locale::classic());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
