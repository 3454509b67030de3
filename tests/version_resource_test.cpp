// Each Windows DLL, and plughost.exe, carries a version resource with the
// project's version, read back through the system's own version API as the
// file's properties show it.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Reads the version resource of the two plug-in DLLs and the host program and compares it with the
// version the build was given. kFiles has one row per file with what its resource must say; the
// test walks the rows, loads the resource into a buffer, and checks the binary fixed block, then
// the text values through StringValue. The pointers VerQueryValueA gives lead into that buffer, so
// it must outlive them.
struct ShippedFile {
    const char* path;
    const char* fileName;
    DWORD fileType;
    const char* description;
};

const ShippedFile kFiles[] = {
    {CHARSET_PLUGIN_PATH, "charset.dll", VFT_DLL,
     "Byte-level text tools: FastString, string functions, MemoryBlock extension"},
    {FOLDERPICK_PLUGIN_PATH, "folderpick.dll", VFT_DLL, "Folder-choosing dialog"},
    {PLUGHOST_PATH, "plughost.exe", VFT_APP,
     "Command-line host that runs scripts against the charset and folderpick plug-ins"},
};

// The resource's text value under name in the US English, Unicode table,
// or "(missing)".
std::string StringValue(std::vector<char>& resource, const std::string& name) {
    void* value = nullptr;
    UINT length = 0;
    std::string key = "\\StringFileInfo\\040904B0\\" + name;
    // A missing key becomes a readable marker, so the comparison in the test fails with text
    // instead of reading through a null pointer.
    if (!VerQueryValueA(resource.data(), key.c_str(), &value, &length) || value == nullptr) return "(missing)";
    return std::string(static_cast<const char*>(value));
}

TEST(VersionResource, EachFileNamesTheProjectVersionItselfAndTheProduct) {
    const DWORD major = PROJECT_VERSION_MAJOR, minor = PROJECT_VERSION_MINOR, patch = PROJECT_VERSION_PATCH;
    for (const ShippedFile& file : kFiles) {
        SCOPED_TRACE(file.fileName);
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeA(file.path, &ignored);
        // The size is 0 when no version resource can be read. ASSERT ends the test here, while the
        // EXPECT checks below let the others run on.
        ASSERT_GT(size, 0u) << "no version resource in " << file.path;
        std::vector<char> resource(size);
        ASSERT_TRUE(GetFileVersionInfoA(file.path, 0, size, resource.data()));

        void* fixedValue = nullptr;
        UINT fixedLength = 0;
        ASSERT_TRUE(VerQueryValueA(resource.data(), "\\", &fixedValue, &fixedLength));
        ASSERT_GE(fixedLength, sizeof(VS_FIXEDFILEINFO));
        const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(fixedValue);
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        // Two 16-bit parts share a DWORD: version 1.2.3 gives 0x00010002 here and 0x00030000 in
        // the low half.
        EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
        EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
        EXPECT_EQ(fixed->dwProductVersionMS, (major << 16) | minor);
        EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
        EXPECT_EQ(fixed->dwFileType, file.fileType);

        EXPECT_EQ(StringValue(resource, "FileVersion"), PROJECT_VERSION);
        EXPECT_EQ(StringValue(resource, "ProductVersion"), PROJECT_VERSION);
        EXPECT_EQ(StringValue(resource, "ProductName"), "charset and folderpick");
        EXPECT_EQ(StringValue(resource, "FileDescription"), file.description);
        EXPECT_EQ(StringValue(resource, "OriginalFilename"), file.fileName);
    }
}

}  // namespace
