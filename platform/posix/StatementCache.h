// The prepared statements a database session keeps, keyed by their
// (translated) text: at most a number of them and a number of bytes, the
// least recently used going first. The session says what a statement costs
// and how one is released; it clears the cache when its connection goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/QxDbOption.h"

template <typename Handle>
class StatementCache {
public:
    using Release = std::function<void(Handle&)>;

    explicit StatementCache(Release release) : m_release(std::move(release)) {}
    ~StatementCache() { Drop(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // New limits; statements beyond them are released at once.
    void SetLimits(size_t maxStatements, size_t maxBytes) {
        m_maxStatements = maxStatements;
        m_maxBytes = maxBytes;
        Trim(0, 0);
    }

    // A statement of textBytes may be kept: no single statement takes more
    // than a quarter of the bytes, so a few large ones never flush the rest.
    bool MayKeep(size_t textBytes) const { return m_maxStatements > 0 && textBytes <= m_maxBytes / 4; }

    // The kept statement of the text (now the most recently used), or null.
    Handle* Find(const std::string& text) {
        auto it = m_index.find(text);
        if (it == m_index.end()) return nullptr;
        m_lru.splice(m_lru.begin(), m_lru, it->second);
        ++m_stats.reused;
        return &it->second->handle;
    }

    // Counts a statement prepared by the session, kept or not.
    void CountPrepared() { ++m_stats.prepared; }

    // Keeps handle under text, releasing the least recently used statements
    // it displaces; false, keeping nothing, when it does not fit at all (the
    // caller then releases it).
    bool Keep(const std::string& text, Handle handle, size_t bytes) {
        if (!MayKeep(bytes) || m_index.count(text) != 0) return false;
        Trim(1, bytes);
        m_lru.push_front(Entry{text, std::move(handle), bytes});
        m_index.emplace(text, m_lru.begin());
        m_bytes += bytes;
        return true;
    }

    // Releases the statement of the text, if kept (after it failed).
    void Forget(const std::string& text) {
        auto it = m_index.find(text);
        if (it == m_index.end()) return;
        Erase(it->second, true);
    }

    // Releases every statement.
    void Clear() {
        while (!m_lru.empty()) Erase(std::prev(m_lru.end()), true);
    }
    // Forgets every statement without releasing it: its connection is gone,
    // or belongs to the parent process.
    void Drop() {
        while (!m_lru.empty()) Erase(std::prev(m_lru.end()), false);
    }

    DbStatementCacheStats Stats() const {
        DbStatementCacheStats stats = m_stats;
        stats.statements = m_lru.size();
        stats.bytes = m_bytes;
        return stats;
    }

private:
    struct Entry {
        std::string text;
        Handle handle;
        size_t bytes;
    };
    using Iterator = typename std::list<Entry>::iterator;

    // Releases least recently used statements until `statements` more of
    // `bytes` more fit.
    void Trim(size_t statements, size_t bytes) {
        while (!m_lru.empty() && (m_lru.size() + statements > m_maxStatements || m_bytes + bytes > m_maxBytes)) {
            Erase(std::prev(m_lru.end()), true);
            ++m_stats.evicted;
        }
    }

    void Erase(Iterator it, bool release) {
        if (release) m_release(it->handle);
        m_bytes -= it->bytes;
        m_index.erase(it->text);
        m_lru.erase(it);
    }

    Release m_release;
    size_t m_maxStatements = kDefaultMaxStatements;
    size_t m_maxBytes = kDefaultMaxBytes;
    size_t m_bytes = 0;
    std::list<Entry> m_lru;  // most recently used first
    std::unordered_map<std::string, Iterator> m_index;
    DbStatementCacheStats m_stats;

public:
    static constexpr size_t kDefaultMaxStatements = 64;
    static constexpr size_t kDefaultMaxBytes = 1 << 20;
};
