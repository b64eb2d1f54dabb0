# The screens of school laptops and desktops with the scalings Windows offers on them.
# Each becomes an offscreen Qt screen of the work area (the screen less a taskbar of 40
# pixels at 100 %, scaled like everything else), scaled with QT_SCALE_FACTOR.
set(TAMRIVO_SCHOOL_SCREENS 1366x768@100 1366x768@125 1920x1080@100 1920x1080@125 1920x1080@150)
set(TAMRIVO_TASKBAR_HEIGHT 40)

# Sets `out_env` to the environment that puts Qt on the screen `pair` ("1366x768@125").
function(tamrivo_school_screen_env pair out_env)
  string(REGEX MATCH "^([0-9]+)x([0-9]+)@([0-9]+)$" _ "${pair}")
  set(width ${CMAKE_MATCH_1})
  set(height ${CMAKE_MATCH_2})
  set(percent ${CMAKE_MATCH_3})
  math(EXPR work_height "${height} - ${TAMRIVO_TASKBAR_HEIGHT} * ${percent} / 100")
  math(EXPR whole "${percent} / 100")
  math(EXPR hundredths "${percent} % 100")
  if(hundredths LESS 10)
    set(hundredths "0${hundredths}")
  endif()
  set(config "${CMAKE_BINARY_DIR}/school_screens/${pair}.json")
  file(WRITE "${config}"
    "{\"screens\": [{\"name\": \"${pair}\", \"x\": 0, \"y\": 0, \"width\": ${width}, \"height\": ${work_height},"
    " \"logicalDpi\": 96, \"logicalBaseDpi\": 96}]}\n")
  set(${out_env} "QT_QPA_PLATFORM=offscreen:configfile=${config};QT_SCALE_FACTOR=${whole}.${hundredths}" PARENT_SCOPE)
endfunction()
