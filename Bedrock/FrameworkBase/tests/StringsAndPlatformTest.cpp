#include "Bedrock/FrameworkBase/DebugOutput.h"
#include "Bedrock/FrameworkBase/Platform.h"
#include "Bedrock/FrameworkBase/QuendraException.h"
#include "Bedrock/FrameworkBase/StringConversion.h"

#include <gtest/gtest.h>

#include <string>

extern "C" void BedrockTestThrowAcrossLibraries(const char* message);

using namespace Quendra::Strings;

TEST(QuendraExceptionTest, CaughtByTypeInAnotherLibraryKeepsMessage) {
    try {
        BedrockTestThrowAcrossLibraries("Error opening file");
        FAIL();
    } catch (const QuendraException& e) {
        EXPECT_EQ(e.GetMessage(), "Error opening file");
        QuendraException copy(e);
        EXPECT_EQ(copy.GetMessage(), "Error opening file");
    }
    EXPECT_EQ(QuendraException(static_cast<const char*>(nullptr)).GetMessage(), "");
}

TEST(StringConversionTest, Utf8ToWide) {
    EXPECT_EQ(wstringFromS(""), L"");
    EXPECT_EQ(wstringFromS(nullptr), L"");
    EXPECT_EQ(wstringFromS("\xC3\xA9"), std::wstring(1, wchar_t(0xE9)));
    EXPECT_EQ(wstringFromS("a\xF0\x9F\x8E\xB9z"), (std::wstring{L'a', wchar_t(0x1F3B9), L'z'}));
    // Invalid input gives an empty result rather than a partial one.
    for (const char* bad : {"\xC3", "ab\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
        EXPECT_EQ(wstringFromS(bad), L"") << "input " << bad;
    }
}

TEST(StringConversionTest, WideToUtf8) {
    EXPECT_EQ(stringFromW(L""), "");
    EXPECT_EQ(stringFromW(nullptr), "");
    const wchar_t text[] = {L'A', wchar_t(0xE9), wchar_t(0x20AC), wchar_t(0x1F3B9), 0};
    EXPECT_EQ(stringFromW(text), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9");
    const wchar_t surrogate[] = {wchar_t(0xD800), 0};
    EXPECT_EQ(stringFromW(surrogate), "");
    EXPECT_EQ(wstringFromS(stringFromW(text).c_str()), std::wstring(text));
}

TEST(StringConversionTest, WideInputLimit) {
    std::wstring below(kMaxWideInput - 1, L'x');
    EXPECT_EQ(stringFromW(below.c_str()), std::string(kMaxWideInput - 1, 'x'));
    std::wstring at(kMaxWideInput, L'x');
    EXPECT_EQ(stringFromW(at.c_str()), "");
}

TEST(DebugOutputTest, TraceReleaseFormatsAndAddsTwoEmptyLines) {
    ::testing::internal::CaptureStderr();
    Quendra::Debug::TraceRelease("%d", 7);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "7\n\n\n");
    ::testing::internal::CaptureStderr();
    const std::string longText(30000, 'y');
    Quendra::Debug::TraceRelease("%s", longText.c_str());
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, std::string(20479, 'y') + "\n\n\n") << "output is cut at the buffer size";
}

TEST(PlatformTest, ScaleOverrideStack) {
    currentDip = -1.0f;
    dipStackDepth = 0;
    PushDip(2.0f);
    PushDip(1.5f);
    EXPECT_FLOAT_EQ(currentDip, 1.5f);
    PopDip();
    EXPECT_FLOAT_EQ(currentDip, 2.0f);
    PopDip();
    EXPECT_FLOAT_EQ(currentDip, -1.0f);
    PopDip();
    EXPECT_FLOAT_EQ(currentDip, -1.0f);
    EXPECT_EQ(dipStackDepth, 0);

    // Deeper than the stack: the overflowing levels restore "no override".
    for (int i = 0; i < kDipStackSize + 2; ++i) {
        PushDip(static_cast<float>(i));
    }
    PopDip();
    EXPECT_FLOAT_EQ(currentDip, -1.0f);
    while (dipStackDepth > kDipStackSize) {
        PopDip();
    }
    PopDip();
    EXPECT_FLOAT_EQ(currentDip, static_cast<float>(kDipStackSize - 2));
    while (dipStackDepth > 0) {
        PopDip();
    }
    EXPECT_FLOAT_EQ(currentDip, -1.0f);
}

TEST(PlatformTest, QueriesAndGlobals) {
    EXPECT_STREQ(GetPlatformType(), "desktop");
    EXPECT_FLOAT_EQ(GetUIScaleFactor(), 1.0f);
    SetUIScaleFactor(2.0f);
    EXPECT_FLOAT_EQ(GetUIScaleFactor(), 2.0f);
    SetUIScaleFactor(1.0f);
    EXPECT_EQ(DoGetMainProgramWindow(), nullptr);
    EXPECT_FALSE(Quendra::Threading::IsMainThread()) << "unknown until the UI sets it";
    Quendra::Threading::mainThreadId = pthread_self();
    EXPECT_TRUE(Quendra::Threading::IsMainThread());
    Quendra::Threading::mainThreadId = 0;
}
