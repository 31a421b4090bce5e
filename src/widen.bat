@echo off
rem imgwiden: widens the .d88 images of every folder, and every image,
rem dropped on this file, with imgwiden.exe beside it. It names each image
rem before the program's message, and ends with a line of totals. Images
rem in folders within a folder are not taken: drop those folders too.
rem Before it widens a folder whose images have older backups (<image>.bak),
rem which widening replaces, it lists them and waits for a key.
rem This file is in code page 932 (Shift-JIS), as cmd reads it on a
rem Japanese Windows; elsewhere only its English words are used.
setlocal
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
rem A folder's images, from inside it, or the one image given.
set pattern="%~f1"
set "inside="
pushd "%~f1" 2>nul && (set "pattern=*.d88" & set "inside=yes")
rem The older backups that widening would replace, shown before.
set /a older=0
for %%f in (%pattern%) do if /i "%%~xf"==".d88" if "%%~zf"=="153008" if exist "%%~ff.bak" set /a older+=1
if not "%older%"=="0" (
  echo.%olderBackups%
  for %%f in (%pattern%) do if /i "%%~xf"==".d88" if "%%~zf"=="153008" if exist "%%~ff.bak" echo.  %%~nxf.bak
  echo.%stopOrGoOn%
  pause >nul
  echo.
)
rem Each image's size is taken before the program runs and after it:
rem 153008 then 179120 bytes is an image widened.
for %%f in (%pattern%) do (
  echo.%%~nxf
  set "extension=%%~xf"
  set "before=%%~zf"
  if /i "%%~xf"==".d88" "%tool%" "%%~ff"
  set "after=%%~zf"
  call :count
  echo.
)
if defined inside popd
shift
goto next

:totals
echo.%totalsWidened% %widened%%totalsAlready% %already%%totalsRefused% %refused%%totalsEnd%

:end
pause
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
set "stopOrGoOn=To keep them, close this window now and move them aside. To go on, press a key."
set "notAnImage=  Not a .d88 image: left as it is."
set "totalsWidened=Widened:"
set "totalsAlready=, already widened:"
set "totalsRefused=, not widened:"
set "totalsEnd=."
exit /b

:japanese
set "noTool=このファイルの隣に imgwiden.exe がありません。zip に入っていたとおり、2 つを同じフォルダーに置いてください。"
set "usage=.d88 イメージのフォルダーか、イメージを、このファイルにドロップしてください。"
set "olderBackups=拡張すると、次の古いバックアップを置き換えます。"
set "stopOrGoOn=残しておくには、このウィンドウを閉じて、先に別の場所に移してください。続けるには、何かキーを押してください。"
set "notAnImage=  .d88 イメージではないので、そのままにしました。"
set "totalsWidened=拡張した:"
set "totalsAlready= 件、拡張済み:"
set "totalsRefused= 件、拡張できなかった:"
set "totalsEnd= 件"
exit /b
