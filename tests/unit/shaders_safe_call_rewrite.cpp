// The safe-call rewrite that turns raw math built-ins into their guarded fx
// versions, one name at a time, only where the name is called.
#include "ProgramAssembler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RewriteCase {
    const char* what;
    const char* input;
    const char* expected;
};

const RewriteCase kRewriteCases[] = {
    {"plain call", "x = pow(a, b);", "x = fxPow(a, b);"},
    {"blanks before the parenthesis", "x = pow  (a, b);", "x = fxPow  (a, b);"},
    {"tab before the parenthesis", "x = sqrt\t(a);", "x = fxSqrt\t(a);"},
    {"line break before the parenthesis", "x = pow\n(a, b);", "x = pow\n(a, b);"},
    {"blanks then a line break", "x = pow \n(a, b);", "x = pow \n(a, b);"},
    {"text start", "pow(a, b)", "fxPow(a, b)"},
    {"name at text end", "float pow", "float pow"},
    {"name and blanks at text end", "float pow  ", "float pow  "},
    {"member access", "x = v.pow(a, b);", "x = v.pow(a, b);"},
    {"longer name ending in the word", "x = mypow(a, b) + mysqrt(c);", "x = mypow(a, b) + mysqrt(c);"},
    {"underscore before", "x = my_pow(a, b);", "x = my_pow(a, b);"},
    {"digit before", "x = 2pow(a, b);", "x = 2pow(a, b);"},
    {"longer name starting with the word", "x = power(a) + sqrtx(b);", "x = power(a) + sqrtx(b);"},
    {"parenthesis before", "x = (sqrt(a));", "x = (fxSqrt(a));"},
    {"log2 then the log pass", "x = log2(a) + log(b);", "x = fxLog2(a) + fxLog(b);"},
    {"log followed by another word", "x = logx(a) + atan2(b);", "x = logx(a) + atan2(b);"},
    {"inversesqrt untouched", "x = inversesqrt(a);", "x = inversesqrt(a);"},
    {"already rewritten", "x = fxPow(a, b) + fxSqrt(c) + fxLog2(d) + fxNormalize(e);",
     "x = fxPow(a, b) + fxSqrt(c) + fxLog2(d) + fxNormalize(e);"},
    {"comments are rewritten", "// normalize(v) and pow (a, b)\n", "// fxNormalize(v) and fxPow (a, b)\n"},
    {"non-call then call", "sqrt sqrt(a)", "sqrt fxSqrt(a)"},
    {"all eight names",
     "smoothstep(a,b,x) normalize(v) inversesqrt(s) sqrt(s) pow(a,b) atan(y,x) log2(l) log(l)",
     "fxSmoothstep(a,b,x) fxNormalize(v) inversesqrt(s) fxSqrt(s) fxPow(a,b) fxAtan(y,x) fxLog2(l) fxLog(l)"},
    {"nested calls", "pow(sqrt(a), log(b))", "fxPow(fxSqrt(a), fxLog(b))"},
    {"untouched built-ins", "exp(a) + mod(b, c) + length(v)", "exp(a) + mod(b, c) + length(v)"},
    {"case-sensitive", "Pow(a, b) + SQRT(c)", "Pow(a, b) + SQRT(c)"},
};

TEST(SafeCallRewrite, RewritesOnlyCallsOfTheWholeName) {
    for (const RewriteCase& c : kRewriteCases)
        EXPECT_EQ(qel::RewriteSafeCalls(c.input), c.expected) << c.what;
}

TEST(SafeCallRewrite, IsStableWhenAppliedTwice) {
    // Rewriting an already rewritten library must change nothing: no fx name
    // is matched again by a later pass.
    const std::string once = qel::RewriteSafeCalls(qel::CommonLibrary());
    EXPECT_EQ(qel::RewriteSafeCalls(once), once);
    EXPECT_NE(once, qel::CommonLibrary()); // the library does call raw built-ins
}

TEST(SafeCallRewrite, SinglePassResumesAfterEachReplacement) {
    // A replacement that still contains the searched name must not loop or
    // be replaced again.
    EXPECT_EQ(qel::RewriteCalls("pow(a) pow(b)", "pow", "powpow"), "powpow(a) powpow(b)");
    EXPECT_EQ(qel::RewriteCalls("inversesqrt(a)", "inversesqrt", "inversesqrt"), "inversesqrt(a)");
    EXPECT_EQ(qel::RewriteCalls("", "pow", "fxPow"), "");
}

TEST(TextReplace, FirstAndAll) {
    EXPECT_EQ(qel::ReplaceFirst("a b a", "a", "xy"), "xy b a");
    EXPECT_EQ(qel::ReplaceFirst("b", "a", "xy"), "b");
    EXPECT_EQ(qel::ReplaceAll("a b a", "a", "xy"), "xy b xy");
    // Resumes after the inserted text: no re-match inside the replacement.
    EXPECT_EQ(qel::ReplaceAll("aa", "a", "aa"), "aaaa");
    EXPECT_EQ(qel::ReplaceAll("aaa", "aa", "b"), "ba");
}

} // namespace
