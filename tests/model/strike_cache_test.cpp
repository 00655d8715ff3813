/*
 * Exercises the cache of strike spectra through find and insert: which keys count as equal, what a
 * repeated insert does, how threads share one cache, and what happens at capacity. Spectra are
 * told apart by the amplitude given to spectrum().
 */
#include "tessaline-core/model/strike_cache.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <thread>
#include <vector>

namespace tmod = tessaline_core::model;

namespace {
tmod::StrikeSpectrum spectrum(double amp) {
  return std::make_shared<const std::vector<std::pair<double, double>>>(1, std::pair{amp, 0.0});
}
}  // namespace

TEST(StrikeCache, KeysTellEveryFieldApartAndTheLaterInsertWins) {
  tmod::StrikeCache cache;
  // The velocity enters the key as its bit pattern, so it matches by exact bits and not by
  // closeness.
  const tmod::StrikeKey k{40, std::bit_cast<std::uint64_t>(0.5), false, 60};
  EXPECT_EQ(cache.find(k), nullptr);
  cache.insert(k, spectrum(1.0));
  // Each of these differs from k in one field, so a hit would mean that field is ignored.
  for (auto other : {tmod::StrikeKey{41, k.velocity_bits, false, 60},
                     tmod::StrikeKey{40, std::bit_cast<std::uint64_t>(0.25), false, 60},
                     tmod::StrikeKey{40, k.velocity_bits, true, 60}, tmod::StrikeKey{40, k.velocity_bits, false, 61}})
    EXPECT_EQ(cache.find(other), nullptr);
  cache.insert(k, spectrum(2.0));
  ASSERT_NE(cache.find(k), nullptr);
  EXPECT_EQ(cache.find(k)->front().first, 2.0);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(StrikeCache, ThreadsShareItSafely) {
  tmod::StrikeCache cache;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&cache, t] {
      for (std::uint64_t key = 0; key < 88; ++key) {
        const tmod::StrikeKey k{key, 0, t % 2 == 0, 10};
        // Two threads share each key and may both miss before either inserts. That does no harm
        // here, as both store the same value and the second insert replaces the first.
        if (!cache.find(k)) cache.insert(k, spectrum(static_cast<double>(key)));
      }
    });
  for (auto& th : threads) th.join();
  // 88 keys times two flag values; duplicates from the paired threads add nothing.
  EXPECT_EQ(cache.size(), 176u);
  EXPECT_EQ(cache.find({87, 0, true, 10})->front().first, 87.0);
}

TEST(NoteCache, AnInsertionIntoAFullCacheEmptiesItFirst) {
  tmod::NoteCache<tmod::StrikeKey, tmod::StrikeSpectrum, 3> cache;
  for (std::uint64_t key = 0; key < 3; ++key) cache.insert({key, 0, false, 1}, spectrum(1.0));
  cache.insert({1, 0, false, 1}, spectrum(2.0));  // replacing a held key keeps the others
  EXPECT_EQ(cache.size(), 3u);
  // A fourth distinct key exceeds the capacity of 3: the held entries all go, leaving just the new
  // one.
  cache.insert({3, 0, false, 1}, spectrum(3.0));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find({0, 0, false, 1}), nullptr);
  ASSERT_NE(cache.find({3, 0, false, 1}), nullptr);
}
