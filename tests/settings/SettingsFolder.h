/*
 * Lets the settings tests plant and inspect a file's raw bytes without the profile functions they
 * test. SettingsFile derives its folder and file path from one TempFolder, and kWindowsFile is a
 * sample that tests write with WriteBytes and compare with ReadBytes.
 */
#pragma once
// The settings file tests' folder and file: a fresh temporary folder for
// each test, and the settings file's path in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Utf8Path.h"
#include "settings/PrivateProfile.h"
#include "support/TempFiles.h"

// A file as the tool writes it on Windows.
inline constexpr char kWindowsFile[] =
    "; written by the tool on Windows\r\n"
    "[Auto Connect Check Box]\r\n"
    "Auto Connect State=Check Off\r\n"
    "\r\n"
    "[latest_file]\r\n"
    "FILE_PATH=C:\\Firmware\\KZT5 2019 \xE4nderung.bin\r\n"
    "FILE_NAME=KZT5 2019 \xE4nderung.bin\r\n"
    "\r\n"
    "[logging]\r\n"
    "log enabled=2\r\n"
    "[Numbers]\r\n"
    "trailing=12abc\r\n"
    "negative=-3\r\n"
    "blank= 7\r\n"
    "word=abc\r\n"
    "empty=\r\n"
    "spaced = around equals \r\n"
    "twice=first\r\n"
    "twice=second\r\n"
    "[Quotes]\r\n"
    "double=\"Check On\"\r\n"
    "single='x y'\r\n"
    "inner blanks = \" padded \" \r\n"
    "unmatched=\"abc\r\n"
    "mixed=\"abc'\r\n"
    "lone=\"\r\n"
    "number=\"7\"\r\n";

class SettingsFile : public ::testing::Test {
protected:
    // Binary mode keeps Windows from turning \n into \r\n. The temporary stream closes at the end
    // of the statement, so the bytes have left its buffer on return.
    void WriteBytes(const std::string& bytes) const { std::ofstream(PathFromUtf8(m_path), std::ios::binary) << bytes; }
    std::string ReadBytes() const
    {
        std::ifstream in(PathFromUtf8(m_path), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Counts links and folders too, not just files.
    std::ptrdiff_t FileCount() const { return std::distance(std::filesystem::directory_iterator(m_dir), {}); }

    // Must stay ahead of m_dir and m_path, which are made from it: members are set up in this
    // order.
    TempFolder m_folder{"fw-settings-"};
    std::filesystem::path m_dir = m_folder.Folder();
    std::string m_path = m_folder.Path("Marvex KZT3_5 Flashwright V1.01.ini");
};
