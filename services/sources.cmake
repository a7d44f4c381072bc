# Sources of services/, one per line. Every .cpp under the folder must be listed:
# configuring fails on one that is missing, so none is left out silently.
set(SERVICES_SOURCES
  ApplicationManager.cpp
  InternetChecker.cpp
  PictureHeader.cpp
  RestClient.cpp
)
