@echo off
rem imgwiden: puts back the originals of the .d88 images of every folder,
rem and every image, dropped on this file, from their backups, <image>.bak.
rem An image is put back only where it is exactly what widening its backup
rem gives, byte for byte: it then holds nothing its backup does not, and
rem putting it back loses nothing. Any other image (changed since it was
rem widened, or not widened from that backup) is left as it is, and named
rem with why. This is found out with imgwiden.exe beside this file, which
rem widens a copy of the backup in a folder of this run's own in %TEMP%.
rem The backups are kept. Images in folders within a folder are not taken:
rem drop those folders too.
rem This file is in code page 932 (Shift-JIS), as cmd reads it on a
rem Japanese Windows; elsewhere only its English words are used.
setlocal
set "tool=%~dp0imgwiden.exe"
rem Windows' own programs by their paths: a program of the same name in the
rem folder of the images is never run.
set "fc=%SystemRoot%\System32\fc.exe"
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
rem A folder of this run's own, which no other program has a name for.
set /a tries=0
:work
set /a tries+=1
set "work=%TEMP%\imgwiden-%RANDOM%-%RANDOM%"
mkdir "%work%" 2>nul && goto made
if %tries% lss 100 goto work
echo.%noWork%
goto end
:made
set /a back=0, left=0, same=0, alone=0, failed=0

:next
if "%~1"=="" goto totals
rem A folder's images, from inside it, or the one image given.
set pattern="%~f1"
set "inside="
pushd "%~f1" 2>nul && (set "pattern=*.d88" & set "inside=yes")
rem Each image that is not its backup already has its backup widened in
rem %work%, compared with it, and copied back over it only where the two
rem are the same.
for %%f in (%pattern%) do (
  echo.%%~nxf
  if /i not "%%~xf"==".d88" echo.%notAnImage%
  if /i "%%~xf"==".d88" if not exist "%%~ff.bak" (
    echo.%noBackup%
    set /a alone+=1
  )
  if /i "%%~xf"==".d88" if exist "%%~ff.bak" (
    "%fc%" /b "%%~ff.bak" "%%~ff" >nul 2>nul
    if errorlevel 1 (
      del /f /q "%work%\copy.d88" "%work%\copy.d88.bak" 2>nul
      copy /b /y "%%~ff.bak" "%work%\copy.d88" >nul 2>nul
      "%tool%" "%work%\copy.d88" >nul 2>nul
      "%fc%" /b "%work%\copy.d88" "%%~ff" >nul 2>nul
      if errorlevel 1 (
        echo.%notItsBackupWidened%
        set /a left+=1
      ) else (
        copy /b /y "%%~ff.bak" "%%~ff" >nul 2>nul
        if errorlevel 1 (
          echo.%notWritten%
          set /a failed+=1
        ) else (
          echo.%putBack%
          set /a back+=1
        )
      )
    ) else (
      echo.%sameAsBackup%
      set /a same+=1
    )
  )
  echo.
)
if defined inside popd
shift
goto next

:totals
rmdir /s /q "%work%" 2>nul
echo.%totalsBack% %back%%totalsLeft% %left%%totalsSame% %same%%totalsAlone% %alone%%totalsFailed% %failed%%totalsEnd%

:end
pause
exit /b

:english
set "noTool=imgwiden.exe is not beside this file. Keep the two together, as the zip has them."
set "usage=Drop a folder of .d88 images, or the images, onto this file."
set "noWork=No folder could be made in %TEMP% to compare in: nothing was put back."
set "notAnImage=  Not a .d88 image: left as it is."
set "noBackup=  No backup beside it: left as it is."
set "notItsBackupWidened=  Left as it is: changed since it was widened, or not widened from its backup."
set "sameAsBackup=  The same as its backup already."
set "notWritten=  Could not be written. Its backup is kept."
set "putBack=  Put back from its backup, which is kept."
set "totalsBack=Put back:"
set "totalsLeft=, left as they are:"
set "totalsSame=, the same as their backups:"
set "totalsAlone=, without a backup:"
set "totalsFailed=, not written:"
set "totalsEnd=."
exit /b

:japanese
set "noTool=このファイルの隣に imgwiden.exe がありません。zip に入っていたとおり、2 つを同じフォルダーに置いてください。"
set "usage=.d88 イメージのフォルダーか、イメージを、このファイルにドロップしてください。"
set "noWork=比較に使うフォルダーを %TEMP% に作れなかったので、何も元に戻していません。"
set "notAnImage=  .d88 イメージではないので、そのままにしました。"
set "noBackup=  バックアップがないので、そのままにしました。"
set "notItsBackupWidened=  そのままにしました。拡張したあとで変更されたか、このバックアップから拡張したものではありません。"
set "sameAsBackup=  すでにバックアップと同じです。"
set "notWritten=  書き込めませんでした。バックアップは残っています。"
set "putBack=  バックアップから元に戻しました。バックアップは残してあります。"
set "totalsBack=元に戻した:"
set "totalsLeft= 件、そのまま:"
set "totalsSame= 件、すでに同じ:"
set "totalsAlone= 件、バックアップなし:"
set "totalsFailed= 件、書き込めなかった:"
set "totalsEnd= 件"
exit /b
