/*
 * Runs short text samples through sniff_dialect and checks the dialect that comes back. The first
 * test goes through a table of samples and looks only at the delimiter; the second looks at the
 * quote character, doubled quotes and blanks after the delimiter; the last passes an empty
 * candidate list. Nothing is shared between cases but constants, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "project/dataimport/delimiter_sniffer.hpp"

namespace pravix::dataimport {
namespace {

// The order here is not the order of preference: the tab stands first, yet "1\t2,3\n4\t5,6\n" has
// to give the comma.
constexpr std::string_view kFile = "\t,:;|";
constexpr std::string_view kPaste = "\t,";

std::string repeat(std::string_view line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += line;
    }
    return out;
}

struct SniffCase {
    const char* name;
    std::string sample;
    std::string_view candidates;
    char expected;  // '\0': no delimiter found
    // True when the sample may stop inside its last line. In "1,2,3\n4,5,6\n7," the last line has
    // one comma against two above, so the comma is found only if that line is left out.
    bool partial = false;
};

TEST(DelimiterSniffer, SamplesGiveTheirDelimiter) {
    // A steady count outranks preference: in "1;2;3\n4;5;6,5\n7;8;9\n" each line has two
    // semicolons but only the second a comma, so the semicolon wins. One line in ten may differ,
    // as where a header without tabs precedes nine lines with one each.
    const SniffCase cases[] = {
        {"tab", "1\t2\n3\t4\n", kFile, '\t'},
        {"comma", "1,2\n3,4\n", kFile, ','},
        {"semicolon", "1;2;3\n4;5;6\n", kFile, ';'},
        {"colon", "1:2\n3:4\n", kFile, ':'},
        {"pipe", "1|2\n3|4\n", kFile, '|'},
        {"crlf", "1,2\r\n3,4\r\n", kFile, ','},
        {"cr only", "1;2\r3;4\r", kFile, ';'},
        {"spaces are no candidate", "1 2\n3 4\n", kFile, '\0'},
        {"one column", "1\n2\n3\n", kFile, '\0'},
        {"empty", "", kFile, '\0'},
        {"inconsistent counts", "1,2\n3,4,5,6\n7\n", kFile, '\0'},
        {"comma before semicolon", "1,5;2,5\n3,5;4,5\n", kFile, ','},
        {"comma before tab", "1\t2,3\n4\t5,6\n", kFile, ','},
        {"tab before colon", "12:30\t5\n12:31\t6\n", kFile, '\t'},
        {"semicolon before colon", "1:2;3\n4:5;6\n", kFile, ';'},
        {"colon before pipe", "a|b:c\nd|e:f\n", kFile, ':'},
        {"consistent beats preferred", "1;2;3\n4;5;6,5\n7;8;9\n", kFile, ';'},
        {"header with other count", "x,y,z\n1,2,3\n4,5,6\n", kFile, ','},
        {"one odd line in ten", "a b c\n1\t2\n3\t4\n5\t6\n7\t8\n9\t10\n11\t12\n13\t14\n15\t16\n17\t18\n",
         kFile, '\t'},
        {"quoted fields", "\"a\",\"b\"\n\"c\",\"d\"\n", kFile, ','},
        {"quoted fields beat counts", "\"1;2\";\"3,4\"\n\"5;6\";\"7,8\"\n", kFile, ';'},
        {"single quotes", "'a'|'b'\n", kFile, '|'},
        {"quoted field spanning the line", "\"x\"\n" + repeat("1\t2\n", 9), kFile, '\t'},
        {"paste: tab", "1.5\t2.5\t3", kPaste, '\t'},
        {"paste: semicolon is no candidate", "1;2", kPaste, '\0'},
        {"paste: comma", "1,2", kPaste, ','},
        {"cut last line ignored", "1,2,3\n4,5,6\n7,", kFile, ',', true},
        {"cut last line counted", "1,2,3\n4,5,6\n7,", kFile, '\0', false},
        {"only line kept though cut", "1,2,3", kFile, ',', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Dialect> d = sniff_dialect(c.sample, c.candidates, c.partial);
        if (c.expected == '\0') {
            EXPECT_FALSE(d.has_value());
        } else {
            // Stops the test here, since the next line dereferences the optional.
            ASSERT_TRUE(d.has_value());
            EXPECT_EQ(d->delimiter, c.expected);
        }
    }
}

TEST(DelimiterSniffer, ReportsQuoteAndBlankHandling) {
    auto d = sniff_dialect("'a', 'b'\n'c', 'd'\n", kFile);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->delimiter, ',');
    EXPECT_EQ(d->quotechar, '\'');
    EXPECT_TRUE(d->skipinitialspace);
    EXPECT_TRUE(d->doublequote);

    // With no quoted field in the sample, the quote character falls back to the double quote.
    d = sniff_dialect("1, 2\n3, 4\n", kFile);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->quotechar, '"');
    EXPECT_TRUE(d->skipinitialspace);

    // A blank after the delimiter on just one of the two lines is not enough.
    d = sniff_dialect("1,2\n3, 4\n", kFile);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->skipinitialspace);

    // The inner quote is escaped by a backslash, not doubled, so doublequote is off; the next
    // sample doubles it.
    d = sniff_dialect("\"a\\\"b\",1\n\"c\",2\n", kFile);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->delimiter, ',');
    EXPECT_FALSE(d->doublequote);

    d = sniff_dialect("\"a\"\"b\",1\n", kFile);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->doublequote);
}

TEST(DelimiterSniffer, NoCandidatesFindNothing) {
    EXPECT_FALSE(sniff_dialect("1,2\n3,4\n", ""));
}

}  // namespace
}  // namespace pravix::dataimport
