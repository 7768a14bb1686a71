# The firmware as it runs on the host: the firmware sources and the board-layer
# code built with the firmware's own conventions, linked into one relocatable
# object whose data and bss form the sections fw_ram and fw_ram_guarded
# (restored at every power-on), with `main` renamed to `firmware_main` so that the instrument can
# run it on a thread of its own, and the calls of the idle step lese_taste_x,
# of the three value lines of the display, of the serial line's sende_str, of
# the typed EEPROM accessors and of delay_us wrapped, so that the simulator
# sees each of their entries.
add_library(quarlo_firmware_objects OBJECT ${FIRMWARE_SOURCES} ${BOARD_COMMON_SOURCES}
                                           ${CMAKE_CURRENT_SOURCE_DIR}/firmware_guarded_pages.cpp)
set_target_properties(quarlo_firmware_objects PROPERTIES CXX_STANDARD 17 CXX_EXTENSIONS OFF)
target_compile_options(quarlo_firmware_objects PRIVATE ${FIRMWARE_CXX_FLAGS} -fno-common -fdata-sections -fasynchronous-unwind-tables)
target_include_directories(quarlo_firmware_objects PRIVATE ${FIRMWARE_INCLUDE_DIRS} ${CMAKE_CURRENT_SOURCE_DIR}/mcu/include)

set(SHORTCUT_WRAPS
  --wrap=_Z14ee_write_uint8th --wrap=_Z15ee_write_uint16tt --wrap=_Z15ee_write_uint32tj
  --wrap=_Z15ee_write_doubletd --wrap=_Z13ee_read_uint8tPh --wrap=_Z14ee_read_uint16tPt
  --wrap=_Z14ee_read_uint32tPj --wrap=_Z14ee_read_doubletPd --wrap=_Z8delay_usj)
set(FIRMWARE_IMAGE ${CMAKE_CURRENT_BINARY_DIR}/firmware_image.o)
add_custom_command(
  OUTPUT ${FIRMWARE_IMAGE}
  COMMAND ${CMAKE_LINKER} -r -T ${CMAKE_CURRENT_SOURCE_DIR}/firmware_ram.ld --wrap=_Z12lese_taste_xv
          --wrap=_Z19lcd_messwert_zeile1PKc --wrap=_Z19lcd_messwert_zeile2PKc
          --wrap=_Z19lcd_messwert_zeile4PKc --wrap=_Z9sende_strPKc ${SHORTCUT_WRAPS}
          -o ${FIRMWARE_IMAGE}.partial
          $<TARGET_OBJECTS:quarlo_firmware_objects>
  COMMAND ${CMAKE_OBJCOPY} --redefine-sym main=firmware_main ${FIRMWARE_IMAGE}.partial ${FIRMWARE_IMAGE}
  DEPENDS quarlo_firmware_objects $<TARGET_OBJECTS:quarlo_firmware_objects> ${CMAKE_CURRENT_SOURCE_DIR}/firmware_ram.ld
  COMMAND_EXPAND_LISTS
  COMMENT "Linking the firmware image for the virtual board")
set_source_files_properties(${FIRMWARE_IMAGE} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)

set(FIRMWARE_IMAGE_FACTS ${CMAKE_CURRENT_BINARY_DIR}/firmware_image_facts.cpp)
add_custom_command(
  OUTPUT ${FIRMWARE_IMAGE_FACTS}
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP} -DIMAGE=${FIRMWARE_IMAGE}
          -DOUTPUT=${FIRMWARE_IMAGE_FACTS} -P ${CMAKE_CURRENT_SOURCE_DIR}/firmware_image_facts.cmake
  DEPENDS ${FIRMWARE_IMAGE} ${CMAKE_CURRENT_SOURCE_DIR}/firmware_image_facts.cmake
  COMMENT "Finding the hook on the firmware's idle step and the firmware's variables")
# The image, the hook on its idle step and what the step above found of it.
add_library(quarlo_firmware STATIC ${FIRMWARE_IMAGE} ${FIRMWARE_IMAGE_FACTS} ${SIM_IDLE_ENTRY_SOURCES}
                                   ${CMAKE_CURRENT_SOURCE_DIR}/mcu/entry/idle_step_hook.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/mcu/entry/value_line_hook.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/mcu/entry/eeprom_access_hook.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/mcu/entry/delay_hook.cpp)
set_target_properties(quarlo_firmware PROPERTIES LINKER_LANGUAGE CXX)
target_include_directories(quarlo_firmware PRIVATE ${CMAKE_SOURCE_DIR}/Inc)
target_link_libraries(quarlo_firmware PUBLIC quarlo_sim_mcu)
