# Sources of tests/engine/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(TESTS_ENGINE_SOURCES
  test_audio.cpp
  test_checks.cpp
  test_core.cpp
  test_credentials.cpp
  test_frame_pacer.cpp
  test_hook_failures.cpp
  test_http_client.cpp
  test_layout.cpp
  test_localization.cpp
  test_net_websocket.cpp
  test_platform.cpp
  test_prefs.cpp
  test_random.cpp
  test_refs.cpp
  test_sdl.cpp
  test_tween.cpp
  test_ui.cpp
)
# The HTTP test server, shared with the services' and the online tests: the
# engine_test_support library, built once for all of them.
set(TESTS_ENGINE_SUPPORT
  HttpTestServer.cpp
)
