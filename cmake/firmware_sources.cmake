# The firmware's own sources and the board-layer code written on the register map.
# Both build sides compile exactly these files.
set(FIRMWARE_SOURCES
  ${CMAKE_SOURCE_DIR}/Src/main.cpp
  ${CMAKE_SOURCE_DIR}/Src/Quarlo_G431.cpp
  ${CMAKE_SOURCE_DIR}/Src/G431_F1_messung_reg.cpp
  ${CMAKE_SOURCE_DIR}/Src/G431_lcd.cpp
  ${CMAKE_SOURCE_DIR}/Src/G431_gpio_timer.cpp
  ${CMAKE_SOURCE_DIR}/Src/G431_Bedienung.cpp
  ${CMAKE_SOURCE_DIR}/Src/G431_usart2.cpp
  ${CMAKE_SOURCE_DIR}/Src/G431_serio_input.cpp
  ${CMAKE_SOURCE_DIR}/Src/G431_ee_iic.cpp
  ${CMAKE_SOURCE_DIR}/Src/G431_ee_save_recall.cpp
)
set(BOARD_COMMON_SOURCES
  ${CMAKE_SOURCE_DIR}/board/hal/g431_core.cpp
  ${CMAKE_SOURCE_DIR}/board/hal/g431_hal.cpp
  ${CMAKE_SOURCE_DIR}/board/hal/g431_register_check.cpp
)
set(FIRMWARE_INCLUDE_DIRS ${CMAKE_SOURCE_DIR}/Inc ${CMAKE_SOURCE_DIR}/board/include)

# Firmware conventions on both sides: C++17 (compound assignment to volatile
# registers), no exceptions or RTTI, unsigned char like the target, warnings as errors.
set(FIRMWARE_CXX_FLAGS
  -std=c++17 -fno-exceptions -fno-rtti -funsigned-char
  -Wall -Wextra -Werror)
