// Embedded tables for the asset tests: the generated fixture table, and tables built in
// memory from chosen rows.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/assets.hpp"

namespace test_ui {

// tests/fixtures/ui-small, embedded at build time.
const fw::EmbeddedAssets& small();

// Owns the rows of a table made at run time; view() refers into it, so keep it alive and
// unmoved while the view is used.
class OwnedAssets {
public:
    struct Row {
        std::string path;
        std::vector<std::uint8_t> stored;
        std::size_t size = 0;
    };

    explicit OwnedAssets(std::vector<Row> rows, std::vector<std::string> script_hashes = {}) {
        std::vector<std::string_view> keys;
        for (const auto& r : rows) keys.push_back(r.path);
        auto index = fw::build_lookup_index(keys);
        if (!index) throw std::runtime_error(index.error().message);
        for (const std::size_t i : index->order) m_rows.push_back(std::move(rows[i]));
        m_displacements = index->displacements;
        for (const auto& r : m_rows) m_files.push_back({r.path, r.stored, r.size});
        m_hash_text = std::move(script_hashes);
        for (const auto& h : m_hash_text) m_hashes.push_back(h);
        m_view.files = m_files;
        m_view.file_index = fw::make_lookup_index(index->key, m_displacements,
                                                  static_cast<std::uint32_t>(m_files.size()));
        m_view.script_hashes = m_hashes;
    }
    OwnedAssets(const OwnedAssets&) = delete;
    OwnedAssets& operator=(const OwnedAssets&) = delete;

    const fw::EmbeddedAssets& view() const { return m_view; }

private:
    std::vector<Row> m_rows;
    std::vector<fw::Displacement> m_displacements;
    std::vector<fw::EmbeddedFile> m_files;
    std::vector<std::string> m_hash_text;
    std::vector<std::string_view> m_hashes;
    fw::EmbeddedAssets m_view;
};

inline std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace test_ui
