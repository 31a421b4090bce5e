@echo off
rem imgwiden: widens the .d88 images of every folder dropped on this file,
rem and of the folders within it, and every image dropped, with
rem imgwiden.exe beside it. It names each image, with its path in the folder
rem dropped, before the program's message, and ends with a line of totals.
rem Before it widens a folder whose images have older backups (<image>.bak),
rem which widening replaces, it lists them by their names as they stand
rem (DISK.D88.BAK is the same file as DISK.D88.bak), and waits for a key.
rem This file is in code page 932 (Shift-JIS), as cmd reads it on a
rem Japanese Windows; elsewhere only its English words are used.
rem An image's name is only ever used as a FOR variable, never kept in a
rem variable of its own, so that no character in it is read as cmd's own;
rem only the paths of the folders within a folder are. A command that holds
rem a name ends a line of IFs rather than standing in a block after them,
rem which Wine's cmd parses no other way; an IF /I comes first; and no
rem command's status is read with && or ||, which Wine's cmd does not heed.
setlocal DisableDelayedExpansion
set "tool=%~dp0imgwiden.exe"
rem chcp by its path: a program of that name in the folder of the images is
rem never run.
set "cp="
for /f "tokens=2 delims=:" %%c in ('"%SystemRoot%\System32\chcp.com"') do set /a cp=%%c 2>nul
if "%cp%"=="932" (call :japanese) else call :english
if not exist "%tool%" (
  echo.%noTool%
  goto end
)
if "%~1"=="" (
  echo.%usage%
  goto end
)
set /a widened=0, already=0, refused=0

:next
if "%~1"=="" goto totals
rem A folder's images, from inside it, and those of the folders within it;
rem or the one image given.
set pattern="%~f1"
set "recurse="
pushd "%~f1" 2>nul
if not errorlevel 1 (set "pattern=*.d88" & set "recurse=yes")
set "prefix="
rem The older backups that widening would replace, shown before.
set "listed="
set "action=older"
call :walk
if defined listed (
  echo.%stopOrGoOn%
  pause >nul
  echo.
)
set "action=widen"
call :walk
if defined recurse popd
shift
goto next

:totals
echo.%totalsWidened% %widened%%totalsAlready% %already%%totalsRefused% %refused%%totalsEnd%

:end
pause
exit /b

rem The images of the current folder (%pattern%), each shown with %prefix%,
rem its folder's path in the folder given; then, with %recurse%, those of
rem each folder within it. An older backup is listed where its image is one
rem this run widens: its image's name, then its extension as its folder
rem spells it, which dir /b gives (the rest of what dir /b gives is in the
rem console's code page, which may not hold every name).
rem Each image's size is taken before the program runs and after it: 153008
rem then 179120 bytes is an image widened.
:walk
for %%f in (%pattern%) do (
  set "olderHere="
  set "olderWithin="
  if /i "%%~xf"==".d88" if "%action%"=="older" if "%%~zf"=="153008" if exist "%%~ff.bak" call :listed
  if /i "%%~xf"==".d88" if "%action%"=="older" if "%%~zf"=="153008" if exist "%%~ff.bak" if not defined prefix set "olderHere=yes"
  if /i "%%~xf"==".d88" if "%action%"=="older" if "%%~zf"=="153008" if exist "%%~ff.bak" if defined prefix set "olderWithin=yes"
  if defined olderHere for /f "delims=" %%b in ('dir /b /a-d "%%~ff.bak"') do echo.  %%~nxf%%~xb
  if defined olderWithin for /f "delims=" %%b in ('dir /b /a-d "%%~ff.bak"') do for %%p in ("%prefix%") do echo.  %%~p%%~nxf%%~xb
  if "%action%"=="widen" (
    if not defined prefix echo.%%~nxf
    if defined prefix for %%p in ("%prefix%") do echo.%%~p%%~nxf
    set "extension=%%~xf"
    set "before=%%~zf"
    if /i "%%~xf"==".d88" "%tool%" "%%~ff"
    set "after=%%~zf"
    call :count
    echo.
  )
)
if not defined recurse exit /b
for /d %%d in (*) do (
  set "folder=%%d"
  call :walkInto
)
exit /b

rem The folder %folder% within the current one, walked from inside it; its
rem counts kept once it is left.
:walkInto
setlocal
set "prefix=%prefix%%folder%\."
set "prefix=%prefix:~0,-1%"
set "from=%CD%"
pushd "%folder%" 2>nul
if "%CD%"=="%from%" exit /b
call :walk
popd
endlocal & set /a widened=%widened%, already=%already%, refused=%refused% & set "listed=%listed%"
exit /b

rem The heading of the list of older backups, before the first.
:listed
if not defined listed echo.%olderBackups%
set "listed=yes"
exit /b

:count
if /i not "%extension%"==".d88" (
  echo.%notAnImage%
  set /a refused+=1
  exit /b
)
if "%before%"=="179120" (
  set /a already+=1
  exit /b
)
if "%before%"=="153008" if "%after%"=="179120" (
  set /a widened+=1
  exit /b
)
set /a refused+=1
exit /b

:english
set "noTool=imgwiden.exe is not beside this file. Keep the two together, as the zip has them."
set "usage=Drop a folder of .d88 images, or the images, onto this file."
set "olderBackups=Widening replaces these older backups:"
set "stopOrGoOn=To keep them, close this window, move these backups to another folder, and drop the folder here again. To go on, press a key."
set "notAnImage=  Not a .d88 image: left as it is."
set "totalsWidened=Widened:"
set "totalsAlready=, already widened:"
set "totalsRefused=, not widened:"
set "totalsEnd=."
exit /b

:japanese
set "noTool=このファイルと同じフォルダーに imgwiden.exe がありません。zip に入っていたとおり、imgwiden.exe とこのファイルを同じフォルダーに置いてください。"
set "usage=このファイルに、.d88 イメージが入ったフォルダーかイメージをドロップしてください。"
set "olderBackups=次の古いバックアップは、拡張すると新しいバックアップで置き換えられます。"
set "stopOrGoOn=残す場合は、このウィンドウを閉じてから、これらのバックアップを別のフォルダーに移し、もう一度フォルダーをドロップしてください。続ける場合は、何かキーを押してください。"
set "notAnImage=  .d88 イメージではないため、そのままにしました。"
set "totalsWidened=拡張した:"
set "totalsAlready= 件、拡張済みだった:"
set "totalsRefused= 件、拡張できなかった:"
set "totalsEnd= 件"
exit /b
