#pragma once

// Package containers: the data files the service receives with the program and its bases (web
// categories, block page, firewall system rules and known applications, the process analyser's
// list). A container is
//
//   offset 0   4 bytes  "QPKG"
//   offset 4   1 byte   container version, 1
//   offset 5   8 bytes  not examined
//   offset 13  ...      AES-128-CBC (PKCS #7 padding) over a zlib stream of the content
//
// The key and initialisation vector are product configuration, never compiled in: the file
// "packages.conf" in the program folder, holding "key = <32 hex digits>", "iv = <32 hex digits>"
// and optionally "max_content_bytes = <n>" (the largest content inflated; default 64 MiB).
// Packages and that file are read only when they and every folder above them are owned by root
// or the service's user and writable by nobody else, so no user can swap what the service trusts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "ovrcorp/webfilter/WebFilter.h"

namespace WebFilter {

struct PackageKey {
    static constexpr std::size_t kDefaultMaxContentBytes = std::size_t {64} << 20;

    std::array<uint8_t, 16> key {};
    std::array<uint8_t, 16> iv {};
    std::size_t maxContentBytes = kDefaultMaxContentBytes;
};

// "packages.conf" in the program folder.
std::string PackageConfigPath();

// Parses the text of a package configuration; false when key or iv is missing or malformed,
// or a line is not understood.
bool ParsePackageConfig(const std::string& text, PackageKey& out);
// Reads a configuration file under the ownership rule above.
bool LoadPackageConfig(const std::string& path, PackageKey& out);

// Unpacks container bytes and appends the content; false (content untouched) on a short or
// foreign file, another version, a cipher text of bad length or padding, a damaged zlib stream
// or one that inflates past key.maxContentBytes. Exactly the 13 header bytes unpack as nothing.
bool UnpackContainer(std::string_view file, const PackageKey& key, std::string& content);
// Builds a container of content (the eight unexamined header bytes are zero).
std::string PackContainer(std::string_view content, const PackageKey& key);

// Reads the package at path with the machine configuration; true with the content appended.
// Logs nothing.
bool ReadPackage(std::string& content, const std::string& path);
bool ReadPackage(std::string& content, const std::string& path, const PackageKey& key);

using CategoryMap = std::map<std::string, Category>;

// The category package: <webfilter version="1"><domains><domain category="1|2">name</domain>...
// Names of elements and attributes ignore case; domains are stored trimmed and in lower case; a
// domain without category 1 or 2 is skipped. False for XML that does not parse or lacks the
// version-1 root; a root without "domains" gives true and an empty map.
bool ParseCategoryPackage(const std::string& text, CategoryMap& out);
bool ReadCategoryPackage(CategoryMap& out, const std::string& path);
bool ReadCategoryPackage(CategoryMap& out, const std::string& path, const PackageKey& key);

}  // namespace WebFilter
