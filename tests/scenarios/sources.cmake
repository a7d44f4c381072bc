# Sources of tests/scenarios/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(TESTS_SCENARIOS_SOURCES
  test_scenarios.cpp
)
