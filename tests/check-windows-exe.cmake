# What each program of the Windows zip must be, read from the file itself.
#   CHECK=imports  it needs no DLL that Windows does not ship (users copy the
#                  .exe alone), and it forces its files onto the medium
#   CHECK=version  the version Windows shows in its Properties is the project's
#   CHECK=xp       Windows XP starts it: a 32-bit exe (x86) whose header asks
#                  for no newer Windows than XP (5.1), importing only what
#                  XP's own KERNEL32.dll and msvcrt.dll export
cmake_minimum_required(VERSION 3.16)

# What the program may import, each function one that Windows XP's DLL
# exports (Microsoft's documentation names Windows 2000 or XP as its
# oldest system). A function not here is either new in Windows Vista or
# later, and then XP will not start the program at all, or has yet to be
# looked up and added.
set(xp_kernel32 CloseHandle CreateFileW CreateSemaphoreW DeleteCriticalSection EnterCriticalSection FindClose
    FindFirstFileW FindNextFileW FlushConsoleInputBuffer FreeLibrary GetConsoleMode GetConsoleOutputCP
    GetConsoleProcessList GetConsoleWindow GetCurrentThreadId GetFileAttributesW GetFileInformationByHandle GetFileType
    GetFullPathNameW GetLastError GetModuleHandleA GetModuleHandleW GetOEMCP GetProcAddress GetStartupInfoW
    GetStdHandle GetUserDefaultUILanguage InitializeCriticalSection IsDBCSLeadByteEx LeaveCriticalSection LoadLibraryA
    LoadLibraryW MoveFileExW MultiByteToWideChar ReadConsoleInputW ReadConsoleW ReleaseSemaphore SetConsoleCtrlHandler
    SetConsoleMode SetLastError SetUnhandledExceptionFilter Sleep TlsAlloc TlsFree TlsGetValue TlsSetValue
    VirtualProtect VirtualQuery WaitForSingleObject WideCharToMultiByte WriteConsoleW)
set(xp_msvcrt __mb_cur_max __p__commode __p__fmode __p__wcmdln __set_app_type __setusermatherr __wgetmainargs
    __winitenv _amsg_exit _cexit _errno _chsize _close _commit _fdopen _filelengthi64 _fileno _initterm _iob _onexit
    _open_osfhandle _read _wfopen _wopen _wremove abort atoi calloc clearerr exit fclose ferror fflush fgetpos fprintf fputc
    fputs fread free fseek fsetpos fwrite localeconv malloc memchr memcmp memcpy memmove memset realloc setlocale
    setvbuf signal strchr strcmp strerror strlen strncmp vfprintf wcslen)
if(CHECK STREQUAL "imports")
  execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${EXE}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll MATCHES "^(kernel32|msvcrt|ucrtbase|api-ms-win-.*)\\.dll$")
      message(FATAL_ERROR "${EXE} needs ${dll}, which Windows does not ship")
    endif()
  endforeach()
  # Wine cannot show a sync reaching a medium; it can show that the exe makes one.
  if(NOT headers MATCHES "[ \t]_commit\n")
    message(FATAL_ERROR "${EXE} does not import _commit: nothing forces its files onto the medium")
  endif()
  message("${EXE} imports: ${imports}")
elseif(CHECK STREQUAL "xp")
  execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${EXE}")
  endif()
  if(NOT headers MATCHES "file format pei-i386")
    # On a line of its own, for the test that hands this check the 64-bit
    # exe: CMake wraps an error's text at about 78 columns, which falls
    # anywhere in it after a path of any length.
    message("refused: no 32-bit (x86) program")
    message(FATAL_ERROR "${EXE} is no 32-bit (x86) program, which 32-bit Windows needs")
  endif()
  foreach(field OSystem Subsystem)
    if(NOT headers MATCHES "Major${field}Version\t([0-9]+)\nMinor${field}Version\t([0-9]+)")
      message(FATAL_ERROR "${EXE}'s header names no ${field} version")
    endif()
    if(CMAKE_MATCH_1 GREATER 5 OR (CMAKE_MATCH_1 EQUAL 5 AND CMAKE_MATCH_2 GREATER 1))
      message(FATAL_ERROR "${EXE}'s header asks for ${field} version ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}, newer than XP's 5.1")
    endif()
  endforeach()
  # Each DLL's functions, as objdump lists them under it.
  string(REGEX MATCHALL "DLL Name: [^\n]+\n[^\n]*\n(\t[0-9a-f]+\t +[0-9]+ +[^\n]+\n)*" tables "${headers}")
  if(NOT tables)
    message(FATAL_ERROR "${EXE} imports nothing that objdump lists")
  endif()
  foreach(table IN LISTS tables)
    string(REGEX MATCH "DLL Name: ([^\n]+)" dll "${table}")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    if(dll STREQUAL "kernel32.dll")
      set(allowed ${xp_kernel32})
    elseif(dll STREQUAL "msvcrt.dll")
      set(allowed ${xp_msvcrt})
    else()
      message(FATAL_ERROR "${EXE} imports ${dll}, which this check does not know on XP")
    endif()
    string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+ +[^\n]+" functions "${table}")
    foreach(function IN LISTS functions)
      string(REGEX REPLACE "^\t[0-9a-f]+\t +[0-9]+ +" "" function "${function}")
      list(FIND allowed "${function}" found)
      if(found EQUAL -1)
        message(FATAL_ERROR "${EXE} imports ${function} from ${dll}, which is not known to be in Windows XP's")
      endif()
    endforeach()
  endforeach()
  message("${EXE} starts on Windows XP: a 32-bit program, XP's versions, XP's functions")
elseif(CHECK STREQUAL "version")
  execute_process(COMMAND "${WINDRES}" -i "${EXE}" -O rc OUTPUT_VARIABLE resource RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${WINDRES} cannot read the resources of ${EXE}")
  endif()
  foreach(field FileVersion ProductVersion)
    string(FIND "${resource}" "VALUE \"${field}\", \"${VERSION}\"" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${EXE}'s version resource lacks ${field} ${VERSION}:\n${resource}")
    endif()
  endforeach()
  message("${EXE} version resource: ${VERSION}")
else()
  message(FATAL_ERROR "unknown CHECK '${CHECK}'")
endif()
