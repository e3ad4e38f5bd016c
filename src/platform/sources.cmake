# One side of the platform layer, chosen by the target.
list(APPEND HB_CORE_SOURCES
  platform/cpu.cpp
  platform/${HB_PLATFORM}/random.cpp
  platform/${HB_PLATFORM}/window.cpp
  platform/${HB_PLATFORM}/time.cpp
  platform/${HB_PLATFORM}/serial.cpp
  platform/${HB_PLATFORM}/net.cpp)
if(WIN32)
  list(APPEND HB_PLATFORM_LIBS bcrypt user32 ws2_32)
else()
  # The card service, opened on the first card call.
  list(APPEND HB_CORE_SOURCES platform/posix/scard.cpp)
endif()
