# Sources of tests/services/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(TESTS_SERVICES_SOURCES
  test_internet_checker.cpp
  test_picture_cache.cpp
  test_picture_header.cpp
  test_rest_client.cpp
)
